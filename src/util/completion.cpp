#include "completion.h"

#include "clock.h"
#include "delete_later.h"

#include <QCoroSignal>
#include <QPointer>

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
    // Woken by this completion or by the limit on the clock, whichever comes first. This
    // frame may end inside the signal that wakes it: what emits goes later, not with it.
    const QPointer<Completion> self(this);
    const LaterPtr<Completion> wake(new Completion);
    connect(this, &Completion::completed, wake.get(), &Completion::complete);
    LaterPtr<ClockTimer> timer;
    if (limit.count() >= 0) {
        timer.reset(Clock::current().createTimer().release());
        connect(timer.get(), &ClockTimer::timeout, wake.get(), &Completion::complete);
        timer->start(limit);
    }
    co_await qCoro(wake.get(), &Completion::completed);
    co_return self && self->m_complete;
}
