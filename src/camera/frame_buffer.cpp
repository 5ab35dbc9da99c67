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
        std::swap(m_back, m_pending);
        m_hasPending = true;
    }
    return !m_repaintPending.exchange(true);
}

bool FrameBuffer::publish(QImage image)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pending = std::move(image);
        m_hasPending = true;
    }
    return !m_repaintPending.exchange(true);
}

const QImage &FrameBuffer::takeLatest()
{
    m_repaintPending = false;
    QMutexLocker lock(&m_mutex);
    if (m_hasPending) {
        std::swap(m_pending, m_front);
        m_hasPending = false;
    }
    return m_front;
}
