#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;

// The standard alert box: an optional bold title, the content, optional buttons.
class AlertDialog : public QFrame
{
    Q_OBJECT
public:
    explicit AlertDialog(const QString &title, QWidget *content, QWidget *parent = nullptr);
    // Adds a text button on the right of the action row.
    class QPushButton *addButton(const QString &text);
    // The button that Enter presses, wherever the focus is in the dialog (a frame is no
    // QDialog: Qt's own default buttons do not apply).
    void setDefaultButton(class QPushButton *button);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    class QHBoxLayout *m_actions = nullptr;
    QPointer<class QPushButton> m_default;
};

// The wait dialog's box: a busy indicator and a message, no title, no buttons.
class WaitDialog : public AlertDialog
{
    Q_OBJECT
public:
    explicit WaitDialog(const QString &message, QWidget *parent = nullptr);
    QString message() const;

private:
    QLabel *m_label;
};
