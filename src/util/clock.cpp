#include "clock.h"

#include "completion.h"

#include <QTimer>

namespace {

class SystemTimer : public ClockTimer
{
public:
    SystemTimer()
    {
        m_timer.setSingleShot(true);
        // Coarse timers may fire up to 5 % early; these limits are meant to the millisecond.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds delay) override { m_timer.start(delay); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

Clock::TimePoint Clock::now() const
{
    // Steady time never runs backwards when the system date is changed, so differences between two
    // readings stay valid.
    return std::chrono::steady_clock::now();
}

QDateTime Clock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<ClockTimer> Clock::createTimer()
{
    return std::make_unique<SystemTimer>();
}

Clock &Clock::current()
{
    if (exists())
        return instance();
    // Built once, on the first call that finds no registered clock; it does not register itself,
    // so a later registration still takes over.
    static Clock machine;
    return machine;
}

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds delay)
{
    // Nobody completes it: it wakes at its limit.
    const std::shared_ptr<Completion> never = Completion::create();
    co_await never->wait(delay);
}
