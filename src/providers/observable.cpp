/*
 * Folds a burst of changed() signals into one rebuild per watch() call.
 */
#include "observable.h"

#include <QPointer>
#include <QTimer>

void Observable::watch(QObject *context, std::function<void()> rebuild)
{
    auto pending = std::make_shared<bool>(false);
    connect(this, &Observable::changed, context, [context, pending, rebuild = std::move(rebuild)] {
        if (*pending)
            return;
        *pending = true;
        QTimer::singleShot(0, context, [pending, rebuild] {
            *pending = false;
            // The flag is already down, so a change made during the rebuild schedules another.
            rebuild();
        });
    });
}
