#include "camera_view_provider.h"

#include "camera/camera_player.h"
#include "camera/stream_url.h"
#include "config/site_config.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
std::chrono::milliseconds g_retryUnit = 1000ms;
const QSize kVideoSize(500, 500);

// One player's recovery: what the handlers of one init() remember between events.
struct Recovery
{
    enum class Pending { None, Play, Open };
    int failures = 0;
    Pending pending = Pending::None;
    QTimer timer;
};
} // namespace

QStringList CameraViewProvider::optionsFor(int id)
{
    const QString caching = id == 2 ? QStringLiteral("500") : QStringLiteral("1000");
    return {QStringLiteral("--no-audio"),
            QStringLiteral("--rtsp-tcp"),
            QStringLiteral("--network-caching=") + caching,
            QStringLiteral("--rtsp-caching=") + caching,
            QStringLiteral("--no-stats"),
            QStringLiteral("--tcp-caching=") + caching,
            QStringLiteral("--realrtsp-caching=") + caching};
}

CameraViewProvider::CameraViewProvider()
    : m_player0(new CameraPlayer(0, optionsFor(0), kVideoSize, this))
    , m_player1(new CameraPlayer(1, optionsFor(1), kVideoSize, this))
    , m_player2(new CameraPlayer(2, optionsFor(2), kVideoSize, this))
{
}

CameraViewProvider::~CameraViewProvider() = default;

std::chrono::milliseconds CameraViewProvider::retryDelay(int failures)
{
    if (failures <= 1)
        return 0ms;
    const int steps[] = {1, 2, 4, 5};
    return g_retryUnit * steps[std::min(failures - 2, 3)];
}

void CameraViewProvider::setRetryUnitForTesting(std::chrono::milliseconds unit)
{
    g_retryUnit = unit;
}

QCoro::Task<void> CameraViewProvider::init()
{
    try {
        const SiteConfig config = co_await loadSiteConfig();
        const QString url = cameraStreamUrl(config.username, config.password, config.ip, config.port);
        for (CameraPlayer *player : {m_player0, m_player1, m_player2})
            attachRecovery(player, url);
    } catch (const std::exception &) {
        qWarning("Cámaras sin iniciar: no se pudieron leer los ajustes del sitio.");
    }
}

QCoro::Task<void> CameraViewProvider::connectCameras()
{
    try {
        const SiteConfig config = co_await loadSiteConfig();
        const QString url = cameraStreamUrl(config.username, config.password, config.ip, config.port);
        for (CameraPlayer *player : {m_player0, m_player2, m_player1})
            player->open(url);
    } catch (const std::exception &) {
        qWarning("Cámaras sin conectar: no se pudieron leer los ajustes del sitio.");
    }
}

void CameraViewProvider::attachRecovery(CameraPlayer *player, const QString &url)
{
    // Re-opening at once on every error is a hot loop against a camera that refuses
    // connections (thousands of times a second). The first retry stays immediate; later
    // ones are spaced, and a player that plays again starts over.
    auto recovery = std::make_shared<Recovery>();
    recovery->timer.setSingleShot(true);
    const auto act = [player, url, recovery] {
        const Recovery::Pending pending = recovery->pending;
        recovery->pending = Recovery::Pending::None;
        if (pending == Recovery::Pending::Open)
            player->open(url);
        else if (pending == Recovery::Pending::Play)
            player->play();
    };
    QObject::connect(&recovery->timer, &QTimer::timeout, player, act);
    const auto request = [recovery, act](Recovery::Pending what) {
        recovery->pending = std::max(recovery->pending, what);
        if (recovery->timer.isActive())
            return;
        const auto delay = retryDelay(recovery->failures);
        if (delay == 0ms)
            act();
        else
            recovery->timer.start(delay);
    };
    connect(player, &CameraPlayer::errorOccurred, player, [recovery, request] {
        ++recovery->failures;
        request(Recovery::Pending::Open);
    });
    connect(player, &CameraPlayer::playbackStateChanged, player, [recovery, request](bool isPlaying) {
        if (isPlaying) {
            recovery->failures = 0;
            recovery->timer.stop();
            recovery->pending = Recovery::Pending::None;
            return;
        }
        request(Recovery::Pending::Play);
    });
}
