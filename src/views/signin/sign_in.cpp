#include "sign_in.h"

#include "camera/camera_player.h"
#include "config/deployment_settings.h"
#include "net/client_request.h"
#include "providers/config_provider.h"
#include "providers/camera_view_provider.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "providers/snapshot.h"
#include "util/clock.h"
#include "util/completion.h"
#include "widgets/utils.h"
#include "util/log.h"

namespace {
constexpr int kSignInPlayerId = 1; // the main screen's second player takes it over later
} // namespace

SignIn::SignIn(QObject *parent)
    : QObject(parent)
{
}

SignIn::~SignIn() = default;

void SignIn::ensurePlayer()
{
    if (m_player)
        return;
    // No options and no size: the test only needs to know whether the stream plays.
    m_player = new CameraPlayer(kSignInPlayerId, {}, {}, this);
    connect(m_player, &CameraPlayer::playbackStateChanged, this, &SignIn::onPlayback);
    connect(m_player, &CameraPlayer::errorOccurred, this, [this] {
        if (m_player->eventIsOfLatestOpen())
            m_failure = m_player->lastErrorCause();
    });
    m_playLater = Clock::current().createTimer();
    connect(m_playLater.get(), &ClockTimer::timeout, m_player, &CameraPlayer::play);
}

void SignIn::quiet()
{
    if (m_playLater)
        m_playLater->stop();
    if (m_player)
        m_player->stop();
}

void SignIn::retire()
{
    if (!m_player)
        return;
    disconnect(m_player, nullptr, this, nullptr);
    quiet();
    if (m_decision)
        m_decision->complete(); // nobody is left to wait for it
}

void SignIn::onPlayback(bool isPlaying)
{
    // Only the attempt under way listens, and only to the stream it opened: reports of an
    // earlier open still on their way must not pair with this one's.
    if (!m_decision || m_decision->isComplete() || !m_player->eventIsOfLatestOpen())
        return;
    // A stream that stopped is asked to play again, at the pace the main screen's players
    // keep (at once, then 1, 2, 4 and 5 s): a camera that refuses is not hammered.
    if (!isPlaying) {
        const auto delay = CameraViewProvider::retryDelay(++m_notPlaying);
        if (delay.count() == 0)
            m_player->play();
        else
            m_playLater->start(delay);
    }
    m_isPlayingValues.append(isPlaying);
    if (m_isPlayingValues.size() < 2)
        return;
    // The second event decides; the first is never looked at.
    const bool second = m_isPlayingValues.at(1);
    m_isPlayingValues.clear();
    m_decidedPlaying = second;
    emit videoDecided(second);
    m_decision->complete();
}

QCoro::Task<std::optional<bool>> SignIn::secondPlaybackEvent()
{
    auto decision = Completion::create();
    m_decision = decision;
    const bool decided = co_await decision->wait(kVideoAnswerLimit);
    m_decision.reset();
    if (!decided)
        co_return std::nullopt;
    co_return m_decidedPlaying;
}

namespace {
const char *stepSaid(SignIn::Result result)
{
    switch (result) {
    case SignIn::Result::Success: return "sesión iniciada";
    case SignIn::Result::StoreFailed: return "no se pudieron guardar los ajustes";
    case SignIn::Result::SettingsUnreadable: return "no se pudieron leer los ajustes";
    case SignIn::Result::VideoRefused: return "la cámara rechazó el usuario o la contraseña del vídeo";
    case SignIn::Result::VideoUnplayable: return "el vídeo de la cámara no se reprodujo";
    case SignIn::Result::VideoNotPlayed: return "el vídeo de la cámara no se reprodujo (causa no indicada)";
    case SignIn::Result::VideoSilent: return "el vídeo de la cámara no respondió a tiempo";
    case SignIn::Result::RelayPortWrong: return "sin imagen de la cámara por el puerto relay";
    case SignIn::Result::CredentialsRefused: return "el servidor del sitio no concedió la sesión";
    case SignIn::Result::ServerUnreachable: return "el servidor del sitio no respondió";
    case SignIn::Result::InstallationIncomplete: return "instalación incompleta, no se intentó";
    }
    return "?";
}
} // namespace

QCoro::Task<SignIn::Outcome> SignIn::attempt(SiteConfig typed, QPointer<QWidget> context)
{
    // An attempt that did not sign in leaves the camera alone until the next press; one that
    // did hands the id over to the main screen (retire()).
    struct QuietUnlessSignedIn
    {
        SignIn *signIn;
        bool signedIn = false;
        ~QuietUnlessSignedIn()
        {
            if (!signedIn)
                signIn->quiet();
        }
    } guard{this};
    const QString host = typed.ip;
    const Outcome outcome = co_await steps(std::move(typed), std::move(context));
    guard.signedIn = outcome.result == Result::Success;
    // What the guard reads is short ("Credenciales incorrectas"); the installer reads which
    // step refused. The host only, never a user name or a password.
    if (outcome.result == Result::Success)
        qCInfo(lcSignIn, "Inicio de sesión en %s: %s", qUtf8Printable(host), stepSaid(outcome.result));
    else
        qCWarning(lcSignIn, "Inicio de sesión en %s rechazado: %s%s%s", qUtf8Printable(host), stepSaid(outcome.result),
                  outcome.detail.isEmpty() ? "" : ": ", qUtf8Printable(outcome.detail));
    co_return outcome;
}

QCoro::Task<SignIn::Outcome> SignIn::steps(SiteConfig typed, QPointer<QWidget> context)
{
    // The installation's keys are read while the page shows; an attempt made sooner waits.
    co_await DeploymentSettings::instance().keysLoaded();
    if (!DeploymentSettings::instance().problems().isEmpty())
        co_return Outcome{Result::InstallationIncomplete, {}};
    ConfigProvider &config = SharedObjects::read<ConfigProvider>();
    try {
        co_await config.setObjConfig(typed.ip, typed.username, typed.password, typed.port, typed.portRelay);
    } catch (const SiteConfigError &error) {
        co_return Outcome{Result::StoreFailed, error.message()};
    }
    ClientRequest::instance().setCurrentServer(typed.ip);

    // Open for the rest of the attempt, and closed however it ends.
    const WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Iniciando sesión..."));
    ensurePlayer();
    m_isPlayingValues.clear();
    m_notPlaying = 0;
    m_failure = CameraEngineSink::Cause::Unknown;
    m_playLater->stop();
    m_player->open(cameraStreamUrl(typed));
    emit videoOpened();
    const std::optional<bool> playing = co_await secondPlaybackEvent();
    if (!playing)
        co_return Outcome{Result::VideoSilent, {}};
    if (!*playing) {
        const QString where = typed.ip + QLatin1Char(':') + typed.port;
        switch (m_failure) {
        case CameraEngineSink::Cause::Refused: co_return Outcome{Result::VideoRefused, {}};
        case CameraEngineSink::Cause::Other: co_return Outcome{Result::VideoUnplayable, where};
        case CameraEngineSink::Cause::Unknown: break;
        }
        co_return Outcome{Result::VideoNotPlayed, where};
    }

    const Snapshot snapshot = co_await takeSnapshot();
    // Settings just saved that cannot be read back (a store locked meanwhile, or not
    // answering) leave nothing to sign in with; the site never heard of it.
    if (snapshot.result == Snapshot::Result::NoSettings)
        co_return Outcome{Result::SettingsUnreadable, snapshot.settingsError};
    if (!snapshot.taken())
        co_return Outcome{Result::RelayPortWrong, {}};
    const ApiResponse response = co_await SharedObjects::read<LoginProvider>().doLogin();
    // No answer is not a refusal: the operator checks the network, not the password.
    if (response.delivery != ApiResponse::Delivery::Answered)
        co_return Outcome{Result::ServerUnreachable, {}};
    if (!LoginProvider::tokenOf(response))
        co_return Outcome{Result::CredentialsRefused, {}};
    co_return Outcome{Result::Success, {}};
}
