/*
 * Opens wait and error dialogs on the page stack that holds a given widget, and writes dates for
 * the screens. A wait dialog is tied to a move-only handle whose end removes it from the stack; an
 * error dialog removes itself through its button. The date functions share one fixed locale and
 * convert to local time before they compare or format.
 */
#include "utils.h"

#include "page_stack.h"
#include "alert_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

bool WaitDialogHandle::isOpen() const
{
    return isMounted(m_dialog);
}

WaitDialogHandle::WaitDialogHandle(WaitDialogHandle &&other) noexcept
    : m_dialog(std::exchange(other.m_dialog, nullptr))
{
}

WaitDialogHandle &WaitDialogHandle::operator=(WaitDialogHandle &&other) noexcept
{
    if (this != &other) {
        // The dialog held so far must close before its pointer is overwritten, or no handle would
        // be left to close it.
        close();
        m_dialog = std::exchange(other.m_dialog, nullptr);
    }
    return *this;
}

WaitDialogHandle::~WaitDialogHandle()
{
    close();
}

void WaitDialogHandle::close()
{
    // A dialog that has already left its stack is skipped, so closing twice does nothing.
    if (isOpen())
        PageStack::of(m_dialog)->remove(m_dialog, QStringLiteral("dialog"));
    m_dialog.clear();
}

WaitDialogHandle Utils::showWaitDialog(QWidget *context, const QString &message)
{
    PageStack *stack = PageStack::of(context);
    if (!stack)
        return {};
    auto *dialog = new WaitDialog(message.isEmpty() ? QStringLiteral("Espera...") : message);
    stack->pushDialog(dialog, {.barrierDismissible = false, .backAllowed = false});
    return WaitDialogHandle(dialog);
}

void Utils::showErrorDialog(QWidget *context, const QString &message)
{
    PageStack *stack = PageStack::of(context);
    if (!stack)
        return;
    auto *text = new QLabel(message);
    text->setObjectName(QStringLiteral("alertMessage"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    auto *dialog = new AlertDialog(QStringLiteral("Error"), text);
    dialog->setObjectName(QStringLiteral("errorDialog"));
    QPushButton *ok = dialog->addButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("alertOk"));
    dialog->setDefaultButton(ok);
    // Removes this very dialog rather than the top page, which may be another by then. With the
    // dialog as context, the connection ends when it is destroyed.
    QObject::connect(ok, &QPushButton::clicked, dialog, [stack, dialog] { stack->remove(dialog); });
    stack->pushDialog(dialog, {.barrierDismissible = true, .backAllowed = true});
}

namespace {

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

QString Utils::dateTimeToString(const std::optional<QDateTime> &dateTime)
{
    if (!dateTime || !dateTime->isValid())
        return QStringLiteral("-----");
    return english().toString(dateTime->toLocalTime(), QStringLiteral("ddd d MMM yyyy h:mm AP"));
}

QString Utils::timeOfDay(const QDateTime &at)
{
    return english().toString(at.toLocalTime(), QStringLiteral("h:mm AP"));
}

QString Utils::dayAndTime(const QDateTime &at, const QDateTime &now)
{
    const QDateTime local = at.toLocalTime();
    // Both years are local: 11:50 PM on December 31 seen ten minutes later, on January 1, is
    // written with its year.
    const bool thisYear = local.date().year() == now.toLocalTime().date().year();
    return english().toString(local, thisYear ? QStringLiteral("MMM d, h:mm AP") : QStringLiteral("MMM d, yyyy, h:mm AP"));
}

QString Utils::whenText(const QDateTime &at, const QDateTime &now)
{
    return at.toLocalTime().date() == now.toLocalTime().date() ? timeOfDay(at) : dayAndTime(at, now);
}
