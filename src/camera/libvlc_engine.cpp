/*
 * Plays one stream through libVLC and turns its callbacks into sink calls and pictures in the
 * frame buffer. The constructor makes the instance, then the player, then registers callbacks that
 * carry `this`; if either of the first two fails, m_player stays null and open(), play() and
 * stop() do nothing. For each picture, lock() lends libVLC the back buffer to write into and
 * display() publishes it. The callbacks run on libVLC's threads, so the sink and the frame buffer
 * must outlive the engine.
 */
#include "libvlc_engine.h"

#include "frame_buffer.h"
#include "models/stream_url.h"
#include "util/log.h"

#include <QImage>
#include <QtGlobal>

#include <cstdio>
#include <vector>

#include <vlc/vlc.h>

namespace {

libvlc_instance_t *newInstance(const PlayerOptions &options)
{
    // These byte arrays own the UTF-8 text that argv points into, so args is filled before a
    // pointer is taken and lives until libvlc_new() returns.
    std::vector<QByteArray> args;
    for (const QString &argument : options.libVlcArguments())
        args.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &arg : args)
        argv.push_back(arg.constData());
    return libvlc_new(int(argv.size()), argv.data());
}

// libVLC prints the media URL in some errors: only errors get through, without user-info.
void logWithoutCredentials(void *, int level, const libvlc_log_t *, const char *format, va_list args)
{
    if (level < LIBVLC_ERROR)
        return;
    // Formatted before the filter runs, because a URL can arrive in an argument, where the format
    // string alone would not show it.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    qCWarning(lcVideo, "libVLC: %s", qUtf8Printable(withoutUserInfo(QString::fromUtf8(buffer))));
}

} // namespace

bool LibVlcEngine::accepts(const PlayerOptions &options)
{
    // A trial instance is enough to find out: libvlc_new() returns null when it cannot start with
    // the arguments, so no player or stream is needed.
    libvlc_instance_t *instance = newInstance(options);
    if (!instance)
        return false;
    libvlc_release(instance);
    return true;
}

// A size with a negative side, such as that of a default QSize(), becomes 640x480. m_size must not
// change afterwards, since lock() asks for buffers of the size given to libVLC here.
LibVlcEngine::LibVlcEngine(const PlayerOptions &options, QSize videoSize, CameraEngineSink *sink, FrameBuffer *frames)
    : m_sink(sink)
    , m_frames(frames)
    , m_size(videoSize.isValid() ? videoSize : QSize(640, 480))
{
    m_instance = newInstance(options);
    if (!m_instance)
        return;
    libvlc_log_set(m_instance, logWithoutCredentials, nullptr);
    m_player = libvlc_media_player_new(m_instance);
    if (!m_player)
        return;
    libvlc_video_set_callbacks(m_player, lock, unlock, display, this);
    // RV32 takes 4 bytes a pixel, so a line of 640 pixels is 2560 bytes. libVLC writes by this
    // pitch, and the image from backBuffer() has to have the same layout.
    libvlc_video_set_format(m_player, "RV32", unsigned(m_size.width()), unsigned(m_size.height()),
                            unsigned(m_size.width() * 4));
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    for (const auto type : {libvlc_MediaPlayerOpening, libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused,
                            libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached,
                            libvlc_MediaPlayerEncounteredError})
        libvlc_event_attach(events, type, onEvent, this);
}

LibVlcEngine::~LibVlcEngine()
{
    if (m_player) {
        libvlc_media_player_stop(m_player); // joins the decoding and event threads' work
        libvlc_media_player_release(m_player);
    }
    // Released after the player that was made from it; null when libvlc_new() failed in the
    // constructor.
    if (m_instance)
        libvlc_release(m_instance);
}

void LibVlcEngine::open(const QString &url)
{
    if (!m_player)
        return;
    libvlc_media_t *media = libvlc_media_new_location(m_instance, url.toUtf8().constData());
    if (!media) {
        m_sink->engineError(QStringLiteral("no se pudo abrir el flujo"));
        return;
    }
    libvlc_media_player_set_media(m_player, media);
    // The player keeps its own reference to the media, so ours can go now.
    libvlc_media_release(media);
    // Returns before the stream is open; success or failure arrives later through onEvent().
    libvlc_media_player_play(m_player);
}

void LibVlcEngine::play()
{
    if (m_player)
        libvlc_media_player_play(m_player);
}

void LibVlcEngine::stop()
{
    if (m_player)
        libvlc_media_player_stop(m_player);
}

// libVLC's player events, as this player reports them:
//   Opening -> not playing; Playing -> playing; Paused, Stopped -> not playing;
//   EncounteredError -> an error event (libVLC follows it with Stopped);
//   EndReached -> a playback event with the last playing state.
void LibVlcEngine::onEvent(const libvlc_event_t *event, void *self)
{
    // Runs on a libVLC thread, where calling back into the player can deadlock, so it only reports
    // to the sink.
    auto *engine = static_cast<LibVlcEngine *>(self);
    switch (event->type) {
    case libvlc_MediaPlayerOpening:
        engine->m_sink->engineState(CameraEngineSink::State::Opening);
        break;
    case libvlc_MediaPlayerPlaying:
        engine->m_sink->engineState(CameraEngineSink::State::Playing);
        break;
    case libvlc_MediaPlayerPaused:
    case libvlc_MediaPlayerStopped:
        engine->m_sink->engineState(CameraEngineSink::State::Stopped);
        break;
    case libvlc_MediaPlayerEndReached:
        engine->m_sink->engineState(CameraEngineSink::State::EndReached);
        break;
    case libvlc_MediaPlayerEncounteredError:
        engine->m_sink->engineError(QStringLiteral("el reproductor no pudo reproducir el flujo"));
        break;
    default:
        break;
    }
}

void *LibVlcEngine::lock(void *self, void **planes)
{
    auto *engine = static_cast<LibVlcEngine *>(self);
    // RV32 is a packed format, so plane 0 is the only one to fill in. The null returned as picture
    // id is enough, as unlock() and display() ignore it.
    QImage &target = engine->m_frames->backBuffer(engine->m_size);
    planes[0] = target.bits();
    return nullptr;
}

void LibVlcEngine::unlock(void *, void *, void *const *) {}

void LibVlcEngine::display(void *self, void *)
{
    // libVLC calls this when the picture is due on screen, not when it is decoded, so publishing
    // here keeps the stream's timing.
    auto *engine = static_cast<LibVlcEngine *>(self);
    if (engine->m_frames->publish())
        engine->m_sink->engineFrame();
}
