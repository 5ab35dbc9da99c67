#pragma once

#include "camera_engine.h"
#include "frame_buffer.h"
#include "player_options.h"
#include "models/stream_url.h"

#include <QObject>
#include <QSize>

#include <chrono>
#include <optional>

#include <functional>
#include <memory>

class CameraEngine;
class PlayerChannel;

// The program's handle on one camera stream player. Events are delivered on the UI thread
// in the order the engine produced them, and only while this player holds its id in the
// live PlayerRegistry: a newer player under the same id takes its events over.
class CameraPlayer : public QObject
{
    Q_OBJECT
public:
    CameraPlayer(int id, PlayerOptions options = {}, QSize videoSize = {}, QObject *parent = nullptr);
    ~CameraPlayer() override;

    int id() const { return m_id; }
    const PlayerOptions &options() const { return m_options; }
    QSize videoSize() const { return m_videoSize; }

    // Loads a network URL and plays it at once, replacing what was open. Before the engine
    // is ready the URL waits for it; nothing blocks.
    void open(const StreamUrl &url);
    void play();
    // Releases the stream; nothing follows.
    void stop();
    // While an event is delivered: whether the stream opened last reported it, rather than
    // one opened before (its reports may still be on their way after a new open).
    bool eventIsOfLatestOpen() const { return m_eventsOfOpen == m_opens; }

    // UI thread: the newest picture (null until the first one).
    const QImage &frame();
    // Any thread: how many pictures have arrived. Views compare it with what they painted
    // on their own paint clock; nothing wakes the UI thread for each picture.
    quint64 frameSerial() const { return m_frames.serial(); }

    // How the stream is doing, for the screen: being opened (from open() until it plays or
    // fails), playing, when the last picture came, and when the paced recovery that keeps
    // this player going will try again (told by that recovery).
    bool isConnecting() const { return m_connecting; }
    bool isPlaying() const { return m_lastPlaying; }
    std::optional<Clock::TimePoint> lastFrameAt() const { return m_frames.publishedAt(); }
    std::optional<Clock::TimePoint> retryAt() const { return m_retryAt; }
    void setRetryAt(std::optional<Clock::TimePoint> when);
    // Why nothing is opened in this player at all (empty once something may be): told by
    // whoever opens it, for the screen.
    QString heldBack() const { return m_heldBack; }
    void setHeldBack(const QString &why);

    // The player registered under `id` now, if any (in the live registry).
    static CameraPlayer *registered(int id);
    // The engine of this player, for tests that play the engine's part.
    CameraEngineSink *sinkForTesting() const;

    // While errorOccurred is delivered, and after: why the engine said the stream failed.
    CameraEngineSink::Cause lastErrorCause() const { return m_lastErrorCause; }

signals:
    void playbackStateChanged(bool isPlaying);
    void errorOccurred(const QString &text);
    // A new picture, told only while something listens: a stream nobody listens to costs
    // the UI thread nothing per picture.
    void frameChanged();
    // Connecting, playing or the next retry changed (not sent for pictures).
    void healthChanged();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    friend class PlayerChannel;
    void deliverState(int kind);
    void deliverError(const QString &text, CameraEngineSink::Cause cause);
    void deliverFrame();
    bool holdsId() const;

    int m_id;
    PlayerOptions m_options;
    QSize m_videoSize;
    FrameBuffer m_frames;
    std::unique_ptr<PlayerChannel> m_channel;
    std::unique_ptr<CameraEngine> m_engine;
    std::optional<StreamUrl> m_pendingUrl; // opened once the engine exists (play() is then implied)
    quint64 m_opens = 0;        // opens so far
    quint64 m_eventsOfOpen = 0; // the open whose reports are being delivered now
    bool m_lastPlaying = false;
    bool m_connecting = false;
    std::optional<Clock::TimePoint> m_retryAt;
    QString m_heldBack;
    CameraEngineSink::Cause m_lastErrorCause = CameraEngineSink::Cause::Unknown;
};
