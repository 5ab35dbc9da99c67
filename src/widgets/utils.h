#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// The wait dialog that one operation opened. Dismissing it through this handle closes that
// very dialog, wherever it sits in the stack, and never another operation's.
class WaitDialogHandle
{
public:
    WaitDialogHandle() = default;
    bool isOpen() const;
    void dismiss();

private:
    friend class Utils;
    explicit WaitDialogHandle(QWidget *dialog)
        : m_dialog(dialog)
    {
    }
    QPointer<QWidget> m_dialog;
};

// Screen utilities shared by every page: the wait dialog, the error dialog, the date text.
class Utils
{
public:
    static Utils &instance();

    // Opens a wait dialog over the page stack of `context`; the operator cannot close it.
    // An empty message shows "Espera...".
    WaitDialogHandle showWaitDialog(QWidget *context, const QString &message = {});
    // Closes the dialog this handle names, if it is still open.
    void dismissWaitDialog(WaitDialogHandle &handle) { handle.dismiss(); }
    // For callers that hold no handle: removes the topmost wait dialog of the stack, and
    // only a wait dialog: pages opened above it (an error dialog, a picture) stay. Does
    // nothing when `context` is gone or no wait dialog is open.
    void dismissWaitDialog(const QPointer<QWidget> &context);
    // The "Error" dialog with one "OK" button; a click outside or Escape closes it too.
    void showErrorDialog(QWidget *context, const QString &message);

    // "EEE d MMM yyyy h:mm a" in U.S. English, local time; "-----" for none.
    static QString dateTimeToString(const std::optional<QDateTime> &dateTime);

private:
    Utils() = default;
};
