#include "camera_view_provider.h"

#include "camera/camera_player.h"
#include "config/site_config.h"

#include "util/clock.h"
#include "util/log.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {
const QSize kVideoSize(500, 500);

// One player's recovery: what the handlers of one init() remember between events.
struct Recovery
{
    enum class Pending { None, Play, Open };
    int failures = 0;
    Pending pending = Pending::None;
    std::unique_ptr<ClockTimer> timer = Clock::current().createTimer();
};
} // namespace

PlayerOptions CameraViewProvider::optionsFor(int id)
{
    return PlayerOptions::cameraPanel(id == 2 ? 500 : 1000);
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
    const std::chrono::milliseconds steps[] = {1s, 2s, 4s, 5s};
    return steps[std::min(failures - 2, 3)];
}

QCoro::Task<bool> CameraViewProvider::init()
{
    // The read may outlast the players (the program ending meanwhile).
    const QPointer<CameraViewProvider> self(this);
    try {
        const SiteConfig config = co_await loadSiteConfig();
        if (!self)
            co_return false;
        const StreamUrl url = cameraStreamUrl(config);
        for (CameraPlayer *player : {m_player0, m_player1, m_player2})
            attachRecovery(player, url);
        co_return true;
    } catch (const std::exception &error) {
        // The reason names the file or the credential store's state, never a value.
        qCWarning(lcVideo, "Cámaras sin iniciar: no se pudieron leer los ajustes del sitio: %s", error.what());
        if (self)
            holdBack(QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<bool> CameraViewProvider::connectCameras()
{
    const QPointer<CameraViewProvider> self(this);
    try {
        const SiteConfig config = co_await loadSiteConfig();
        if (!self)
            co_return false;
        const StreamUrl url = cameraStreamUrl(config);
        holdBack({});
        for (CameraPlayer *player : {m_player0, m_player2, m_player1})
            player->open(url);
        co_return true;
    } catch (const std::exception &error) {
        qCWarning(lcVideo, "Cámaras sin conectar: no se pudieron leer los ajustes del sitio: %s", error.what());
        if (self)
            holdBack(QString::fromUtf8(error.what()));
    }
    co_return false;
}

void CameraViewProvider::holdBack(const QString &why)
{
    const QString text = why.isEmpty() ? QString() : QStringLiteral("Sin ajustes de la cámara: %1").arg(why);
    for (CameraPlayer *player : {m_player0, m_player1, m_player2})
        player->setHeldBack(text);
}

void CameraViewProvider::attachRecovery(CameraPlayer *player, const StreamUrl &url)
{
    // Re-opening at once on every error is a hot loop against a camera that refuses
    // connections (thousands of times a second). The first retry stays immediate; later
    // ones are spaced by the count of errors, and a player that plays again starts over.
    // Every open is first reported as "not playing" (opening): such an event may ask for a
    // play at the present pace, but never sets the pace of the next re-open; an error
    // always does.
    auto recovery = std::make_shared<Recovery>();
    const auto act = [player, url, recovery] {
        const Recovery::Pending pending = recovery->pending;
        recovery->pending = Recovery::Pending::None;
        player->setRetryAt(std::nullopt);
        if (pending == Recovery::Pending::Open)
            player->open(url);
        else if (pending == Recovery::Pending::Play)
            player->play();
    };
    QObject::connect(recovery->timer.get(), &ClockTimer::timeout, player, act);
    const auto schedule = [player, recovery, act] {
        const auto delay = retryDelay(recovery->failures);
        if (delay == 0ms) {
            recovery->timer->stop();
            act();
        } else {
            recovery->timer->start(delay);
            // Only a re-open is a wait the screen counts down; a play asked for meanwhile is not.
            if (recovery->pending == Recovery::Pending::Open)
                player->setRetryAt(Clock::current().now() + delay);
        }
    };
    connect(player, &CameraPlayer::errorOccurred, player, [recovery, schedule] {
        ++recovery->failures;
        recovery->pending = Recovery::Pending::Open;
        schedule(); // restarts a wait that an earlier event started at the old pace
    });
    connect(player, &CameraPlayer::playbackStateChanged, player, [player, recovery, schedule](bool isPlaying) {
        if (isPlaying) {
            recovery->failures = 0;
            recovery->timer->stop();
            recovery->pending = Recovery::Pending::None;
            player->setRetryAt(std::nullopt);
            return;
        }
        if (recovery->pending != Recovery::Pending::None)
            return; // a re-open or play is already on its way
        recovery->pending = Recovery::Pending::Play;
        schedule();
    });
}
