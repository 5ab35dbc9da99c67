#include "video_engine.h"

#include <QtGlobal>

#include <future>

#include <vlc/vlc.h>

namespace {

std::shared_future<VideoEngine::Kind> g_kind;

// Engine log lines may carry the stream URL with the camera's credentials: drop them all.
void quietVlcLog(void *, int, const libvlc_log_t *, const char *, va_list) {}

bool libVlcAvailable()
{
    const char *args[] = {"--no-audio", "--no-stats"};
    libvlc_instance_t *instance = libvlc_new(2, args);
    if (!instance)
        return false;
    libvlc_log_set(instance, quietVlcLog, nullptr);
    libvlc_release(instance);
    return true;
}

} // namespace

namespace VideoEngine {

void initialise(const QString &forced)
{
    if (g_kind.valid())
        return;
    // Loading libVLC's plugins takes a good part of a second; it runs beside the start of
    // the window so that the first page does not wait for it. The first player waits.
    const bool gstreamerForced = forced == QLatin1String("gstreamer");
    g_kind = std::async(std::launch::async, [gstreamerForced] {
                 Kind kind = Kind::None;
                 if (gstreamerForced)
                     kind = Kind::GStreamer;
                 else if (libVlcAvailable())
                     kind = Kind::LibVlc;
                 qInfo("Motor de vídeo: %s", qUtf8Printable(name(kind)));
                 return kind;
             }).share();
}

Kind kind()
{
    if (!g_kind.valid())
        initialise();
    return g_kind.get();
}

QString name(Kind kind)
{
    switch (kind) {
    case Kind::LibVlc:
        return QStringLiteral("libVLC");
    case Kind::GStreamer:
        return QStringLiteral("GStreamer");
    case Kind::None:
        break;
    }
    return QStringLiteral("ninguno");
}

} // namespace VideoEngine
