#pragma once

#include <QWidget>

// The sign-in page: the first and, at start, only page of the stack.
class Login : public QWidget
{
    Q_OBJECT
public:
    explicit Login(QWidget *parent = nullptr);
};
