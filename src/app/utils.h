#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Screen utilities shared by every page: the wait dialog, the error dialog, the date text.
class Utils
{
public:
    static Utils &instance();

    // Opens a wait dialog over the page stack of `context`; it cannot be closed by the
    // operator. An empty message shows "Espera...".
    void showWaitDialog(QWidget *context, const QString &message = {});
    // Removes the topmost wait dialog of the stack, and only a wait dialog: pages opened
    // above it (an error dialog, a picture) stay. Does nothing when `context` is gone or no
    // wait dialog is open.
    void dismissWaitDialog(const QPointer<QWidget> &context);
    // The "Error" dialog with one "OK" button; a click outside or Escape closes it too.
    void showErrorDialog(QWidget *context, const QString &message);

    // "EEE d MMM yyyy h:mm a" in U.S. English, local time; "-----" for none.
    static QString dateTimeToString(const std::optional<QDateTime> &dateTime);

private:
    Utils() = default;
};

// True while `widget` exists and sits on a page that is still on its stack.
bool isMounted(const QPointer<QWidget> &widget);
