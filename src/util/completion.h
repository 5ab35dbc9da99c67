#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

// A one-shot "done" flag that a coroutine can await with a time limit. Callback-style
// APIs store their result elsewhere and call complete(); completing before anyone awaits
// is fine, and completing after the waiter gave up does nothing.
class Completion : public QObject
{
    Q_OBJECT
public:
    static std::shared_ptr<Completion> create() { return std::make_shared<Completion>(); }

    bool isComplete() const { return m_complete; }
    void complete();

    // True when complete() ran within the limit, on the live clock (a negative limit waits
    // without bound).
    QCoro::Task<bool> wait(std::chrono::milliseconds limit);

signals:
    void completed();

private:
    bool m_complete = false;
};
