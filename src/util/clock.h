#pragma once

#include "live_instance.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>

// A single-shot timer of a Clock: timeout() once the delay has passed on that clock.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // (Re)starts the wait; a wait under way is replaced.
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// The time that the program's timed behaviours read: the pace of the camera's recovery,
// the frozen-picture badge, the picture retry, the sign-in's wait for the video, the
// credential store's answer. The application owns the one that runs; a test puts in its
// place one it moves by hand, and asserts exact gaps. The network's own limits are not on
// it: they belong to the sockets they guard.
//
// now() may be called from any thread (engines stamp their pictures with it); timers run
// on the thread that made them.
class Clock : public LiveInstance<Clock>
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    Clock() = default;
    virtual ~Clock() = default;

    virtual TimePoint now() const;
    // The date and time of day the guard reads (the list's time, a row's "now").
    virtual QDateTime currentDateTime() const;
    virtual std::unique_ptr<ClockTimer> createTimer();

    // The live clock, or the machine's own when no clock was made (a tool, a test that
    // does not care about time).
    static Clock &current();
    // Returns once `delay` has passed on the live clock: a pause that a test's clock moves.
    static QCoro::Task<void> sleep(std::chrono::milliseconds delay);
};
