#include "completion.h"

#include "clock.h"

#include <QCoroSignal>

void Completion::complete()
{
    if (m_complete)
        return;
    m_complete = true;
    emit completed();
}

QCoro::Task<bool> Completion::wait(std::chrono::milliseconds limit)
{
    if (m_complete)
        co_return true;
    // Woken by this completion or by the limit on the clock, whichever comes first.
    Completion wake;
    connect(this, &Completion::completed, &wake, &Completion::complete);
    std::unique_ptr<ClockTimer> timer;
    if (limit.count() >= 0) {
        timer = Clock::current().createTimer();
        connect(timer.get(), &ClockTimer::timeout, &wake, &Completion::complete);
        timer->start(limit);
    }
    co_await qCoro(&wake, &Completion::completed);
    co_return m_complete;
}
