#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

// One thread of its own for work that must leave the UI thread and keep to one thread: a
// database connection lives on the thread that made it, an engine's model on the thread that
// loaded it. run(fn) hands `fn` over and gives a future the caller co_awaits; pieces of work
// run one at a time, in the order handed over. The thread never expires while its owner
// lives; the owner's end waits for the piece under way, and drops those not begun unless it
// is told to finish them (finish()).
class WorkerThread
{
public:
    WorkerThread();
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    template<typename Fn>
    QFuture<std::invoke_result_t<Fn>> run(Fn fn)
    {
        return QtConcurrent::run(&m_pool, std::move(fn));
    }
    // Runs `last` after everything handed over so far, and waits for it.
    template<typename Fn>
    void finish(Fn last)
    {
        m_pool.start(std::move(last));
        m_pool.waitForDone();
    }

private:
    QThreadPool m_pool;
};
