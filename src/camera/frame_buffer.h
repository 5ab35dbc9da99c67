#pragma once

#include <QImage>
#include <QMutex>

#include "util/clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

// Hands decoded pictures from an engine thread to the UI thread. Three images take turns:
// the engine fills `back` (or hands over an image wrapping its own buffer), then swaps it
// with `pending`; the UI thread swaps `pending` into `front` and paints that.
class FrameBuffer
{
public:
    // Engine thread: the image to fill, sized and formatted for `size` (RGB32).
    QImage &backBuffer(const QSize &size);
    // Engine thread: the back buffer is complete. True when this is the first picture
    // since the UI last took one (the others are only counted).
    bool publish();
    // Engine thread: hands over a finished picture that wraps the engine's own memory.
    bool publish(QImage image);
    // UI thread: takes the newest picture, if any arrived; returns the picture to paint.
    const QImage &takeLatest();
    const QImage &front() const { return m_front; }

    // Any thread: a picture arrived that takeLatest has not taken yet.
    bool hasUntaken() const { return m_untaken.load(std::memory_order_acquire); }
    // Any thread: how many pictures have arrived, and when the newest did.
    quint64 serial() const { return m_serial.load(std::memory_order_acquire); }
    std::optional<Clock::TimePoint> publishedAt() const; // on the live clock

private:
    bool published();

    QMutex m_mutex;
    QImage m_back;
    QImage m_pending;
    QImage m_front;
    bool m_hasPending = false;
    std::atomic_bool m_untaken{false};
    std::atomic<quint64> m_serial{0};
    std::atomic<std::int64_t> m_publishedAtNs{0};
};
