#include "video_engine.h"

#include "gstreamer_engine.h"
#ifdef RESIDENCIAL_HAVE_LIBVLC
#include "libvlc_engine.h"
#include "util/log.h"
#endif

#include <QCoreApplication>
#include <QDirIterator>
#include <QLibraryInfo>
#include <QPointer>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::optional<VideoEngine::Kind> g_forced;
std::once_flag g_started;
std::atomic<int> g_chosen{-1}; // a Kind once the probe has ended

// Those waiting for the probe; taken on the UI thread when it ends.
struct Waiter
{
    QPointer<QObject> context;
    std::function<void(VideoEngine::Kind)> then;
};
std::mutex g_waitersMutex;
std::vector<Waiter> g_waiters;

#ifdef RESIDENCIAL_HAVE_LIBVLC
// libVLC opens rtsp:// only through its live555 module; some builds (Debian's) ship none.
bool libVlcHasRtsp()
{
    QStringList dirs = {QStringLiteral(RESIDENCIAL_LIBVLC_PLUGIN_DIR)};
    const QByteArray fromEnvironment = qgetenv("VLC_PLUGIN_PATH");
    if (!fromEnvironment.isEmpty())
        dirs.prepend(QString::fromLocal8Bit(fromEnvironment));
    for (const QString &dir : dirs) {
        QDirIterator it(dir, {QStringLiteral("*live555*")}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
#ifdef Q_OS_WIN
    return true; // the Windows builds carry live555
#else
    return false;
#endif
}
#endif

VideoEngine::Kind choose(std::optional<VideoEngine::Kind> forced)
{
    using VideoEngine::Kind;
#ifdef RESIDENCIAL_HAVE_LIBVLC
    if (forced == Kind::GStreamer)
        return GStreamerEngine::initialise() ? Kind::GStreamer : Kind::None;
    if (forced == Kind::LibVlc)
        return LibVlcEngine::accepts({}) ? Kind::LibVlc : Kind::None;
    // libVLC where it can create the players with their options and play RTSP at all.
    if (libVlcHasRtsp() && LibVlcEngine::accepts(PlayerOptions::cameraPanel(1000)))
        return Kind::LibVlc;
    if (GStreamerEngine::initialise())
        return Kind::GStreamer;
    return LibVlcEngine::accepts({}) ? Kind::LibVlc : Kind::None;
#else
    if (forced == Kind::LibVlc)
        qCWarning(lcVideo, "Motor de vídeo: libVLC no está en esta compilación; se usa GStreamer.");
    return GStreamerEngine::initialise() ? Kind::GStreamer : Kind::None;
#endif
}

void announce(VideoEngine::Kind kind)
{
    if (kind == VideoEngine::Kind::GStreamer) {
        bool hardware = false;
        const QString decoder = GStreamerEngine::h264Decoder(&hardware);
        qCInfo(lcVideo, "Motor de vídeo: GStreamer (decodificador H.264: %s, %s)", qUtf8Printable(decoder),
              hardware ? "por hardware" : "por software");
    } else {
        qCInfo(lcVideo, "Motor de vídeo: %s", qUtf8Printable(VideoEngine::name(kind)));
    }
}

void handOver()
{
    const auto kind = VideoEngine::Kind(g_chosen.load());
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(g_waitersMutex);
        waiters.swap(g_waiters);
    }
    for (Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.then(kind);
    }
}

} // namespace

namespace VideoEngine {

void setForced(std::optional<Kind> forced)
{
    g_forced = forced;
}

void initialise()
{
    std::call_once(g_started, [] {
        const std::optional<Kind> forced = g_forced;
        std::thread([forced] {
            const Kind kind = choose(forced);
            announce(kind);
            g_chosen.store(int(kind));
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, &handOver, Qt::QueuedConnection);
        }).detach();
    });
}

std::optional<Kind> chosen()
{
    const int kind = g_chosen.load();
    return kind < 0 ? std::nullopt : std::optional<Kind>(Kind(kind));
}

void whenChosen(QObject *context, std::function<void(Kind)> then)
{
    {
        std::lock_guard lock(g_waitersMutex);
        // Checked under the lock: the probe's hand-over takes the list under it too, so a
        // waiter is either in the list it takes or sees the engine chosen.
        if (g_chosen.load() < 0) {
            g_waiters.push_back({context, std::move(then)});
            initialise();
            return;
        }
    }
    then(Kind(g_chosen.load()));
}

} // namespace VideoEngine
