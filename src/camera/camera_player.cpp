#include "camera_player.h"

#include "camera_engine.h"
#include "gstreamer_engine.h"
#ifdef RESIDENCIAL_HAVE_LIBVLC
#include "libvlc_engine.h"
#endif
#include "player_registry.h"
#include "video_engine.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaMethod>
#include <QPointer>

#include <deque>
#include <functional>
#include <mutex>

namespace {

// Engine callbacks arrive on the engines' threads. They wait here, in the order they came,
// for the UI thread, which takes all that arrived meanwhile on one wake: the players that
// one stream feeds wake it once per picture, not once each.
class EngineMailbox
{
public:
    using Delivery = std::function<void(CameraPlayer *)>;

    static EngineMailbox &instance()
    {
        static EngineMailbox mailbox;
        return mailbox;
    }

    void post(const void *channel, CameraPlayer *player, Delivery delivery)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_letters.push_back({channel, player, std::move(delivery)});
            wake = !std::exchange(m_wakePending, true);
        }
        if (wake) {
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [this] { deliverAll(); }, Qt::QueuedConnection);
        }
    }

    // A channel that goes takes its undelivered letters with it.
    void forget(const void *channel)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_letters, [channel](const Letter &letter) { return letter.channel == channel; });
    }

private:
    struct Letter
    {
        const void *channel;
        CameraPlayer *player;
        Delivery delivery;
    };

    void deliverAll()
    {
        {
            std::lock_guard lock(m_mutex);
            m_wakePending = false;
        }
        // One at a time: a delivery may delete a player, whose channel then drops the rest
        // of its letters before they are taken.
        for (;;) {
            Letter letter;
            {
                std::lock_guard lock(m_mutex);
                if (m_letters.empty())
                    return;
                letter = std::move(m_letters.front());
                m_letters.pop_front();
            }
            letter.delivery(letter.player);
        }
    }

    std::mutex m_mutex;
    std::deque<Letter> m_letters;
    bool m_wakePending = false;
};

} // namespace

// Receives engine callbacks on any thread and queues them, in order, to the UI thread.
class PlayerChannel : public CameraEngineSink
{
public:
    explicit PlayerChannel(CameraPlayer *player)
        : m_player(player)
    {
    }
    ~PlayerChannel() override { EngineMailbox::instance().forget(this); }

    void engineState(State state) override
    {
        send([state](CameraPlayer *player) { player->deliverState(int(state)); });
    }
    void engineError(const QString &text, Cause cause) override
    {
        send([text, cause](CameraPlayer *player) { player->deliverError(text, cause); });
    }
    void engineFrame() override
    {
        if (m_player->isSignalConnected(frameChangedSignal()))
            sendFrame();
    }
    void sendFrame()
    {
        send([](CameraPlayer *player) { player->deliverFrame(); });
    }
    // Everything the engine reported before this point belongs to the opens before `open`.
    void markOpen(quint64 open)
    {
        send([open](CameraPlayer *player) { player->m_eventsOfOpen = open; });
    }
    static const QMetaMethod &frameChangedSignal()
    {
        static const QMetaMethod signal = QMetaMethod::fromSignal(&CameraPlayer::frameChanged);
        return signal;
    }

private:
    void send(EngineMailbox::Delivery delivery)
    {
        EngineMailbox::instance().post(this, m_player, std::move(delivery));
    }

    CameraPlayer *m_player;
};

namespace {

std::unique_ptr<CameraEngine> makeEngine(VideoEngine::Kind kind, const PlayerOptions &options, QSize size,
                                         CameraEngineSink *sink, FrameBuffer *frames)
{
#ifdef RESIDENCIAL_HAVE_LIBVLC
    if (kind == VideoEngine::Kind::LibVlc) {
        auto engine = std::make_unique<LibVlcEngine>(options, size, sink, frames);
        if (engine->isValid())
            return engine;
    }
#else
    Q_UNUSED(kind);
#endif
    return std::make_unique<GStreamerEngine>(options, size, sink, frames);
}

} // namespace

CameraPlayer::CameraPlayer(int id, PlayerOptions options, QSize videoSize, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_options(std::move(options))
    , m_videoSize(videoSize)
    , m_channel(std::make_unique<PlayerChannel>(this))
{
    PlayerRegistry &registry = PlayerRegistry::instance();
    if (registry.engines()) {
        m_engine = registry.engines()(m_options, m_videoSize, m_channel.get(), &m_frames);
    } else {
        // The engine's plugins may still be loading: the player takes its engine when they
        // are, and what it was told meanwhile then, instead of holding up the window.
        VideoEngine::whenChosen(this, [this](VideoEngine::Kind kind) {
            m_engine = makeEngine(kind, m_options, m_videoSize, m_channel.get(), &m_frames);
            if (m_pendingUrl)
                m_engine->open(std::exchange(m_pendingUrl, std::nullopt)->text());
        });
    }
    registry.enter(this);
}

CameraPlayer::~CameraPlayer()
{
    m_engine.reset(); // stops the engine's threads before the channel goes
    PlayerRegistry::instance().leave(this);
}

CameraPlayer *CameraPlayer::registered(int id)
{
    return PlayerRegistry::instance().registered(id);
}

CameraEngineSink *CameraPlayer::sinkForTesting() const
{
    return m_channel.get();
}

bool CameraPlayer::holdsId() const
{
    return PlayerRegistry::instance().registered(m_id) == this;
}

void CameraPlayer::open(const StreamUrl &url)
{
    // Marked in the queue of the engine's reports before the engine hears of the open, so
    // that what the earlier stream reported, and is still on its way, is told apart.
    m_channel->markOpen(++m_opens);
    m_connecting = true;
    m_retryAt.reset();
    emit healthChanged();
    if (m_engine)
        m_engine->open(url.text());
    else
        m_pendingUrl = url;
}

void CameraPlayer::stop()
{
    m_connecting = false;
    m_retryAt.reset();
    m_pendingUrl.reset();
    if (m_engine)
        m_engine->stop();
}

void CameraPlayer::setRetryAt(std::optional<Clock::TimePoint> when)
{
    if (when == m_retryAt)
        return;
    m_retryAt = when;
    emit healthChanged();
}

void CameraPlayer::setHeldBack(const QString &why)
{
    if (why == m_heldBack)
        return;
    m_heldBack = why;
    emit healthChanged();
}

void CameraPlayer::play()
{
    if (m_engine)
        m_engine->play();
}

const QImage &CameraPlayer::frame()
{
    return m_frames.takeLatest();
}

void CameraPlayer::deliverState(int kind)
{
    if (!holdsId())
        return;
    switch (CameraEngineSink::State(kind)) {
    case CameraEngineSink::State::Playing:
        m_lastPlaying = true;
        m_connecting = false;
        m_retryAt.reset();
        break;
    case CameraEngineSink::State::Opening:
        m_lastPlaying = false;
        m_connecting = true;
        break;
    case CameraEngineSink::State::Stopped:
        m_lastPlaying = false;
        break;
    case CameraEngineSink::State::EndReached:
        break; // carries the last state
    }
    emit healthChanged();
    emit playbackStateChanged(m_lastPlaying);
}

void CameraPlayer::deliverError(const QString &text, CameraEngineSink::Cause cause)
{
    if (!holdsId())
        return;
    m_lastErrorCause = cause;
    m_connecting = false;
    emit healthChanged();
    emit errorOccurred(text);
}

void CameraPlayer::connectNotify(const QMetaMethod &signal)
{
    // The engine reports only the first picture since one was last taken. A listener that
    // comes while such a picture waits untaken would otherwise hear of none until a view
    // happened to paint.
    if (signal == PlayerChannel::frameChangedSignal() && m_frames.hasUntaken())
        m_channel->sendFrame();
}

void CameraPlayer::deliverFrame()
{
    // Taken here even when no view will paint it: taking it clears the "untaken" mark,
    // without which the engine would report no other picture to the listeners.
    m_frames.takeLatest();
    emit frameChanged();
}
