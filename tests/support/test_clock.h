#pragma once

#include "util/clock.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>

// A clock that moves only when the test says: timers fall due in order as advance() passes
// their time, each with now() at its own due time, so gaps are asserted exactly.
class ManualClock : public Clock
{
public:
    ManualClock()
        : m_nowNs(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count())
    {
    }

    TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(m_nowNs.load())); }
    // The wall time moves with now(), from the moment the clock was made (or setWallTime()).
    QDateTime currentDateTime() const override
    {
        return m_wallStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(now() - m_wallStartAt).count());
    }
    void setWallTime(const QDateTime &wall)
    {
        m_wallStart = wall;
        m_wallStartAt = now();
    }

    std::unique_ptr<ClockTimer> createTimer() override
    {
        auto timer = std::make_unique<Timer>(this);
        m_timers.append(timer.get());
        return timer;
    }

    // Moves time forward by `by`, firing every timer that falls due meanwhile (those that
    // they start too), in order of due time.
    void advance(std::chrono::milliseconds by)
    {
        const TimePoint end = now() + by;
        for (;;) {
            Timer *next = nullptr;
            for (const QPointer<Timer> &timer : std::as_const(m_timers)) {
                if (timer && timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
                    next = timer;
            }
            if (!next)
                break;
            set(next->m_due);
            next->m_active = false;
            emit next->timeout();
        }
        set(end);
        m_timers.removeAll(nullptr);
    }

private:
    class Timer : public ClockTimer
    {
    public:
        explicit Timer(ManualClock *clock)
            : m_clock(clock)
        {
        }
        void start(std::chrono::milliseconds delay) override
        {
            m_due = m_clock->now() + delay;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        ManualClock *m_clock;
        TimePoint m_due;
        bool m_active = false;
    };

    void set(TimePoint when)
    {
        m_nowNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count());
    }

    std::atomic<qint64> m_nowNs;
    QDateTime m_wallStart = QDateTime::currentDateTime();
    TimePoint m_wallStartAt = now();
    QList<QPointer<Timer>> m_timers;
};

// The machine's time run faster: for tests against real peers, where the pace matters but
// its seconds need not be waited whole.
class FastClock : public Clock
{
public:
    explicit FastClock(int factor)
        : m_factor(factor)
        , m_start(std::chrono::steady_clock::now())
    {
    }

    TimePoint now() const override { return m_start + (std::chrono::steady_clock::now() - m_start) * m_factor; }

    std::unique_ptr<ClockTimer> createTimer() override { return std::make_unique<Timer>(m_factor); }

private:
    class Timer : public ClockTimer
    {
    public:
        explicit Timer(int factor)
            : m_factor(factor)
        {
            m_timer.setSingleShot(true);
            m_timer.setTimerType(Qt::PreciseTimer);
            connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
        }
        void start(std::chrono::milliseconds delay) override { m_timer.start(delay / m_factor); }
        void stop() override { m_timer.stop(); }
        bool isActive() const override { return m_timer.isActive(); }

    private:
        int m_factor;
        QTimer m_timer;
    };

    int m_factor;
    TimePoint m_start;
};
