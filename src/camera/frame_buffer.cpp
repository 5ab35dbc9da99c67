/*
 * Keeps just the newest picture: the mutex covers only the image swaps, while the time, count and
 * untaken mark are atomics read without it.
 */
#include "frame_buffer.h"

QImage &FrameBuffer::backBuffer(const QSize &size)
{
    if (m_back.size() != size || m_back.format() != QImage::Format_RGB32)
        m_back = QImage(size, QImage::Format_RGB32);
    return m_back;
}

bool FrameBuffer::publish()
{
    {
        QMutexLocker lock(&m_mutex);
        // A pending picture nobody took comes back here as the next back buffer and is
        // overwritten.
        std::swap(m_back, m_pending);
        m_hasPending = true;
    }
    return published();
}

bool FrameBuffer::publish(QImage image)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pending = std::move(image);
        m_hasPending = true;
    }
    return published();
}

bool FrameBuffer::published()
{
    m_publishedAtNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::current().now().time_since_epoch()).count(),
                          std::memory_order_relaxed);
    // Raised after the time is stored, so a reader who sees a nonzero count also finds a time.
    m_serial.fetch_add(1, std::memory_order_release);
    return !m_untaken.exchange(true, std::memory_order_acq_rel);
}

std::optional<Clock::TimePoint> FrameBuffer::publishedAt() const
{
    if (serial() == 0)
        return std::nullopt;
    return Clock::TimePoint(std::chrono::nanoseconds(m_publishedAtNs.load(std::memory_order_relaxed)));
}

const QImage &FrameBuffer::takeLatest()
{
    // Cleared before the swap: a picture published in between sets the mark again and is reported,
    // where clearing afterwards would lose it.
    m_untaken.store(false, std::memory_order_release);
    QMutexLocker lock(&m_mutex);
    if (m_hasPending) {
        std::swap(m_pending, m_front);
        m_hasPending = false;
    }
    return m_front;
}
