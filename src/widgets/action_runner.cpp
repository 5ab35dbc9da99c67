/*
 * Awaits an action inside a wrapper coroutine whose handlers only log and record a text. Restoring
 * the control and opening the dialog come after the try block, on one path that success takes too.
 */
#include "action_runner.h"

#include "page_stack.h"
#include "utils.h"

#include "util/log.h"

#include <QLoggingCategory>

#include <optional>


namespace {

// Parameters are taken by value: they live in the coroutine's frame, which must outlast run(),
// since that returns at the first suspension.
QCoro::Task<void> runToTheEnd(QPointer<QWidget> context, QCoro::Task<void> action, ActionRunner::Options options)
{
    std::optional<QString> shown;
    try {
        co_await std::move(action);
    } catch (const OperatorError &error) {
        qCWarning(lcAction, "%s: %s", qUtf8Printable(options.name), qUtf8Printable(error.message()));
        shown = error.message();
    } catch (const std::exception &error) {
        qCWarning(lcAction, "%s interrumpido: %s", qUtf8Printable(options.name), error.what());
        shown = options.failureMessage;
    } catch (...) {
        qCWarning(lcAction, "%s interrumpido por un error desconocido", qUtf8Printable(options.name));
        shown = options.failureMessage;
    }
    // The control may be gone by now; restore comes before the dialog.
    if (context && options.restore)
        options.restore();
    if (shown && !shown->isEmpty() && isMounted(context))
        Utils::instance().showErrorDialog(context, *shown);
}

} // namespace

void ActionRunner::run(QPointer<QWidget> context, QCoro::Task<void> action, Options options)
{
    // The runner's own task is let go: QCoro keeps a started coroutine alive until it ends.
    [[maybe_unused]] QCoro::Task<void> running = runToTheEnd(std::move(context), std::move(action), std::move(options));
}
