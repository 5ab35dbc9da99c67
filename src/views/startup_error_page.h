#pragma once

#include <QStringList>
#include <QWidget>

// Shown instead of the sign-in page when the installation lacks a setting: it names each
// problem and how to fix it, and offers only to close the program.
class StartupErrorPage : public QWidget
{
    Q_OBJECT
public:
    explicit StartupErrorPage(const QStringList &problems, QWidget *parent = nullptr);
};
