#include "video_engine.h"

#include "gstreamer_engine.h"
#include "libvlc_engine.h"

#include <QDirIterator>
#include <QtGlobal>

#include <future>

namespace {

std::shared_future<VideoEngine::Kind> g_kind;
std::optional<VideoEngine::Kind> g_forced;

// libVLC opens rtsp:// only through its live555 module; some builds (Debian's) ship none.
bool libVlcHasRtsp()
{
    for (const char *dir : {"/usr/lib/x86_64-linux-gnu/vlc/plugins", "/usr/lib/vlc/plugins", "/usr/lib64/vlc/plugins",
                            "/usr/local/lib/vlc/plugins"}) {
        QDirIterator it(QString::fromLatin1(dir), {QStringLiteral("*live555*")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
#ifdef Q_OS_WIN
    return true; // the Windows builds carry live555
#else
    return false;
#endif
}

const QLatin1String kVlcSetting("vlc");
const QLatin1String kGStreamerSetting("gstreamer");

VideoEngine::Kind choose(std::optional<VideoEngine::Kind> forced)
{
    if (forced == VideoEngine::Kind::GStreamer)
        return GStreamerEngine::initialise() ? VideoEngine::Kind::GStreamer : VideoEngine::Kind::None;
    if (forced == VideoEngine::Kind::LibVlc)
        return LibVlcEngine::accepts({}) ? VideoEngine::Kind::LibVlc : VideoEngine::Kind::None;
    // libVLC where it can create the players with their options and play RTSP at all.
    if (libVlcHasRtsp() && LibVlcEngine::accepts(PlayerOptions::cameraPanel(1000)))
        return VideoEngine::Kind::LibVlc;
    if (GStreamerEngine::initialise())
        return VideoEngine::Kind::GStreamer;
    return LibVlcEngine::accepts({}) ? VideoEngine::Kind::LibVlc : VideoEngine::Kind::None;
}

} // namespace

namespace VideoEngine {

void setForced(std::optional<Kind> forced)
{
    g_forced = forced;
}

void initialise()
{
    if (g_kind.valid())
        return;
    const std::optional<Kind> forced = g_forced;
    // Loading the engines' plugins takes a good part of a second; it runs on a thread of its
    // own. The first player waits for it.
    g_kind = std::async(std::launch::async, [forced] {
                 const Kind kind = choose(forced);
                 if (kind == Kind::GStreamer) {
                     bool hardware = false;
                     const QString decoder = GStreamerEngine::h264Decoder(&hardware);
                     qInfo("Motor de vídeo: GStreamer (decodificador H.264: %s, %s)", qUtf8Printable(decoder),
                           hardware ? "por hardware" : "por software");
                 } else {
                     qInfo("Motor de vídeo: %s", qUtf8Printable(name(kind)));
                 }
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

QStringList settingNames()
{
    return {kVlcSetting, kGStreamerSetting};
}

std::optional<Kind> fromSettingName(const QString &name)
{
    if (name == kVlcSetting)
        return Kind::LibVlc;
    if (name == kGStreamerSetting)
        return Kind::GStreamer;
    return std::nullopt;
}

QString settingName(Kind kind)
{
    switch (kind) {
    case Kind::LibVlc:
        return kVlcSetting;
    case Kind::GStreamer:
        return kGStreamerSetting;
    case Kind::None:
        break;
    }
    return {};
}

} // namespace VideoEngine
