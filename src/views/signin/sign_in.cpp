#include "sign_in.h"

#include "camera/camera_player.h"
#include "config/deployment_settings.h"
#include "net/client_request.h"
#include "providers/config_provider.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "util/completion.h"
#include "widgets/utils.h"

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
}

void SignIn::retire()
{
    if (!m_player)
        return;
    disconnect(m_player, nullptr, this, nullptr);
    m_player->stop();
    if (m_decision)
        m_decision->complete(); // nobody is left to wait for it
}

void SignIn::onPlayback(bool isPlaying)
{
    // A stream that stopped is asked to play again, whatever comes of it.
    if (!isPlaying)
        m_player->play();
    m_isPlayingValues.append(isPlaying);
    if (m_isPlayingValues.size() < 2)
        return;
    // The second event decides; the first is never looked at.
    const bool second = m_isPlayingValues.at(1);
    m_isPlayingValues.clear();
    // Events that come while no attempt waits for a verdict are counted and decide nothing:
    // an error dialog must not appear, and no other page close, long after an attempt.
    if (!m_decision || m_decision->isComplete())
        return;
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

QCoro::Task<SignIn::Outcome> SignIn::attempt(SiteConfig typed, QPointer<QWidget> context)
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
    m_isPlayingValues.clear(); // events of an earlier attempt pair with nothing of this one
    m_player->open(cameraStreamUrl(typed));
    emit videoOpened();
    const std::optional<bool> playing = co_await secondPlaybackEvent();
    if (!playing)
        co_return Outcome{Result::VideoSilent, {}};
    if (!*playing)
        co_return Outcome{Result::VideoRefused, {}};

    Outcome outcome{Result::Success, {}};
    try {
        const SiteConfig saved = co_await loadSiteConfig();
        const std::optional<ApiResponse> snapshot =
            co_await ClientRequest::instance().digestRequest(snapshotHost(saved), saved.username, saved.password);
        if (!snapshot) {
            outcome.result = Result::RelayPortWrong;
        } else {
            const ApiResponse response = co_await SharedObjects::read<LoginProvider>().doLogin();
            if (!LoginProvider::tokenOf(response))
                outcome.result = Result::CredentialsRefused;
        }
    } catch (const SiteConfigError &) {
        // The settings just saved cannot be read back: nothing to sign in with.
        outcome.result = Result::CredentialsRefused;
    }
    co_return outcome;
}
