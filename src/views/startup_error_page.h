#pragma once

#include <QStringList>
#include <QWidget>

// Shown instead of the sign-in page when the program cannot go on (the installation lacks a
// setting, another copy of it works in this booth): it names each problem and what to do about
// it, and offers only to close the program.
class StartupErrorPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kIncomplete = QStringLiteral("Falta configurar esta instalación");

    explicit StartupErrorPage(const QStringList &problems, const QString &title = kIncomplete, QWidget *parent = nullptr);
};
