#include "background.h"

#include "log.h"

namespace {

QCoro::Task<void> toTheEnd(QCoro::Task<void> work, const char *name)
{
    try {
        co_await std::move(work);
    } catch (const std::exception &error) {
        qCWarning(lcAction, "%s interrumpido: %s", name, error.what());
    } catch (...) {
        qCWarning(lcAction, "%s interrumpido por un error desconocido", name);
    }
}

} // namespace

void runInBackground(QCoro::Task<void> work, const char *name)
{
    // Let go: QCoro keeps a started coroutine alive until it ends.
    [[maybe_unused]] QCoro::Task<void> running = toTheEnd(std::move(work), name);
}
