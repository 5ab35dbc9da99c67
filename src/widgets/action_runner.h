#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>

// A failure whose text is written for the operator: the runner shows it as it stands.
class OperatorError : public std::runtime_error
{
public:
    explicit OperatorError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The one way an action starts from a control (a button, a key, a page's first frame).
// The action is a coroutine that owns whatever it shows meanwhile (its wait dialog closes
// when the action ends, however it ends); the runner keeps it going to its end, and is
// where anything it throws stops: one short log line, the screen put back (`restore`), and,
// while `context` is still on screen, the "Error" dialog with an OperatorError's own text
// or, for anything else, the action's `failureMessage` (nothing when that is empty).
class ActionRunner
{
public:
    struct Options
    {
        // Names the action in the log ("registro de salida"); never a value of the user's.
        QString name = {};
        QString failureMessage = {};
        // Runs when the action has ended, whatever the outcome, while `context` exists:
        // the control's own state back (a button that may be pressed again).
        std::function<void()> restore = {};
    };

    static void run(QPointer<QWidget> context, QCoro::Task<void> action, Options options);
};
