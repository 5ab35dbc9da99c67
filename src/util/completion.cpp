#include "completion.h"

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
    if (!m_complete)
        co_await qCoro(this, &Completion::completed, limit);
    co_return m_complete;
}
