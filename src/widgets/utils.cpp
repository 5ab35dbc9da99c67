#include "utils.h"

#include "page_stack.h"
#include "alert_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

Utils &Utils::instance()
{
    static Utils utils;
    return utils;
}

bool WaitDialogHandle::isOpen() const
{
    return isMounted(m_dialog);
}

void WaitDialogHandle::dismiss()
{
    if (!isOpen())
        return;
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

void Utils::dismissWaitDialog(const QPointer<QWidget> &context)
{
    if (!isMounted(context))
        return;
    PageStack *stack = PageStack::of(context);
    for (int i = stack->depth() - 1; i >= 0; --i) {
        if (qobject_cast<WaitDialog *>(stack->pageAt(i))) {
            stack->remove(stack->pageAt(i), QStringLiteral("dialog"));
            return;
        }
    }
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
    QObject::connect(ok, &QPushButton::clicked, dialog, [stack, dialog] { stack->remove(dialog); });
    stack->pushDialog(dialog, {.barrierDismissible = true, .backAllowed = true});
}

QString Utils::dateTimeToString(const std::optional<QDateTime> &dateTime)
{
    if (!dateTime || !dateTime->isValid())
        return QStringLiteral("-----");
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(dateTime->toLocalTime(), QStringLiteral("ddd d MMM yyyy h:mm AP"));
}
