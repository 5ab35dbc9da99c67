#pragma once

#include "sign_in.h"

#include <QString>
#include <QWidget>

#include <array>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// The first page: the five site settings, tested in turn by "Iniciar sesion" (the camera's
// video, a snapshot through the relay port, the site server's sign-in); the main screen
// takes its place when all three pass. Each failure closes the wait dialog and says why in
// the "Error" dialog; the typed values stay to be corrected.
class Login : public QWidget
{
    Q_OBJECT
public:
    // The fields, in the order of the form and of validation.
    enum Field { Ip, Port, UserName, Password, RelayPort };

    explicit Login(QWidget *parent = nullptr);
    ~Login() override;

    QLineEdit *field(Field which) const { return m_fields[which]; }
    // What is wrong with a field's value ("Completa este campo", ...), under it, as of the last press.
    QLabel *fieldError(Field which) const { return m_errors[which]; }
    QToolButton *eyeButton() const { return m_eye; }
    QWidget *signInButton() const { return m_button; }
    bool passwordHidden() const { return m_passwordHidden; }
    SignIn *signIn() const { return m_signIn; }

    // The eye button's action: shows or hides the password.
    void setShowPassword();
    // The button's action.
    void submit();

    // The text for the operator of each way a sign-in can end.
    static QString messageFor(SignIn::Result result, const QString &detail);
    // What is wrong with a field's value, shown under it; empty when nothing is.
    static QString problemWith(Field field, const QString &value);

private:
    QLabel *makeTitle();
    QWidget *makeField(Field which);
    QHBoxLayout *makePasswordRow(QLineEdit *edit, QWidget *box);
    bool validate();

    std::array<QLineEdit *, 5> m_fields{};
    std::array<QLabel *, 5> m_errors{};
    QToolButton *m_eye = nullptr;
    QWidget *m_button = nullptr;
    bool m_passwordHidden = true;
    bool m_busy = false;
    SignIn *m_signIn;
};
