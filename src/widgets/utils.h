#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "util/live_instance.h"

#include <optional>

// The wait dialog that one operation opened, for as long as the operation holds it: the
// dialog closes when the handle goes, however the operation ends (a return, an exception).
// It closes that very dialog, wherever it sits in the stack, and never another
// operation's; pages opened above it stay.
class [[nodiscard]] WaitDialogHandle
{
public:
    WaitDialogHandle() = default;
    WaitDialogHandle(WaitDialogHandle &&other) noexcept;
    WaitDialogHandle &operator=(WaitDialogHandle &&other) noexcept;
    WaitDialogHandle(const WaitDialogHandle &) = delete;
    WaitDialogHandle &operator=(const WaitDialogHandle &) = delete;
    ~WaitDialogHandle();

    bool isOpen() const;

private:
    friend class Utils;
    explicit WaitDialogHandle(QWidget *dialog)
        : m_dialog(dialog)
    {
    }
    void close();
    QPointer<QWidget> m_dialog;
};

// Screen utilities shared by every page: the wait dialog, the error dialog, the date text.
// The application's services hold it; instance() is the live one.
class Utils : public LiveInstance<Utils>
{
public:

    // Opens a wait dialog over the page stack of `context`; the operator cannot close it,
    // the handle's end does. An empty message shows "Espera...".
    WaitDialogHandle showWaitDialog(QWidget *context, const QString &message = {});
    // The "Error" dialog with one "OK" button; a click outside or Escape closes it too.
    void showErrorDialog(QWidget *context, const QString &message);

    // "EEE d MMM yyyy h:mm a" in U.S. English, local time; "-----" for none.
    static QString dateTimeToString(const std::optional<QDateTime> &dateTime);
    // The guard's other times, in U.S. English and local time, as the rows write them:
    // "7:04 PM";
    static QString timeOfDay(const QDateTime &at);
    // "Dec 29, 7:04 PM", and "Dec 30, 2025, 7:04 PM" when it is not of `now`'s year (a clock
    // that was a year off must not pass for this year);
    static QString dayAndTime(const QDateTime &at, const QDateTime &now);
    // the time alone for a moment of `now`'s day, else the day and time.
    static QString whenText(const QDateTime &at, const QDateTime &now);
};
