#pragma once

#include <QImage>
#include <QMutex>

#include <atomic>

// Hands decoded pictures from an engine thread to the UI thread. Three images take turns:
// the engine fills `back` (or hands over an image wrapping its own buffer), then swaps it
// with `pending`; the UI thread swaps `pending` into `front` and paints that.
class FrameBuffer
{
public:
    // Engine thread: the image to fill, sized and formatted for `size` (RGB32).
    QImage &backBuffer(const QSize &size);
    // Engine thread: the back buffer is complete. True when the UI needs telling (no
    // repaint is pending yet).
    bool publish();
    // Engine thread: hands over a finished picture that wraps the engine's own memory.
    bool publish(QImage image);
    // UI thread: takes the newest picture, if any arrived; returns the picture to paint.
    const QImage &takeLatest();
    const QImage &front() const { return m_front; }

private:
    QMutex m_mutex;
    QImage m_back;
    QImage m_pending;
    QImage m_front;
    bool m_hasPending = false;
    std::atomic_bool m_repaintPending{false};
};
