#include "login_provider.h"

#include "config/deployment_settings.h"
#include "journal/exit_journal.h"
#include "net/client_request.h"
#include "util/background.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/on_scope_exit.h"
#include "widgets/utils.h"

#include <algorithm>

std::optional<QString> LoginProvider::tokenOf(const ApiResponse &response)
{
    if (response.statusCode != 200)
        return std::nullopt;
    const ApiResponse::Json *json = response.json();
    if (!json || !json->is_object())
        return std::nullopt;
    const auto token = json->find("T");
    // A "T" that is not text counts as no token, since get<std::string>() would throw on it.
    if (token == json->end() || !token->is_string())
        return std::nullopt;
    return QString::fromStdString(token->get<std::string>());
}

LoginProvider::LoginProvider()
    : m_timer(Clock::current().createTimer())
{
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { runInBackground(attempt({}), "Inicio de sesión automático"); });
    // A token from anywhere (this sign-in, a renewal) ends working offline.
    connect(&ClientRequest::instance(), &ClientRequest::sessionChanged, this, [this](bool signedIn) {
        if (signedIn)
            signedInNow();
    });
}

void LoginProvider::signedInNow()
{
    const bool wasOffline = m_state == State::Offline || m_state == State::Refused;
    m_timer->stop();
    setState(State::SignedIn);
    if (wasOffline) {
        qCInfo(lcSignIn, "Conectado con el servidor del sitio");
        emit connected();
    }
}

LoginProvider::~LoginProvider() = default;

QCoro::Task<ApiResponse> LoginProvider::doLogin()
{
    ApiResponse::Json body = ApiResponse::Json::object();
    body["L"] = DeploymentSettings::instance().loginKey().toStdString();
    ApiResponse response = co_await ClientRequest::instance().post(QStringLiteral("LgniC"), std::move(body));
    if (const std::optional<QString> token = tokenOf(response)) {
        ClientRequest::instance().setAuthToken(*token);
        // The list kept for another site is no guide to this one's.
        const QString site = ClientRequest::instance().server();
        runInBackground(
            [](QString site) -> QCoro::Task<void> { co_await ExitJournal::instance().dropKeptList(site); }(site),
            "Lista guardada en la caseta");
    }
    co_return response;
}

void LoginProvider::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    notifyListeners();
}

void LoginProvider::beginOffline()
{
    m_tries = 0;
    m_refusedStatus = 0;
    setState(State::Offline);
    qCWarning(lcSignIn, "Sin conexión con el servidor del sitio: la caseta sigue con la lista guardada y vuelve a "
                        "intentarlo sola");
    scheduleNext();
}

void LoginProvider::scheduleNext()
{
    m_timer->start(kPace[std::min(size_t(m_tries), kPace.size() - 1)]);
}

QCoro::Task<bool> LoginProvider::tryNow(QPointer<QWidget> context)
{
    const QPointer<LoginProvider> self(this);
    co_await attempt(std::move(context));
    co_return self && m_state == State::SignedIn;
}

QCoro::Task<void> LoginProvider::attempt(QPointer<QWidget> context)
{
    if (m_trying || m_state == State::SignedIn || m_state == State::NotSignedIn)
        co_return;
    const QPointer<LoginProvider> self(this);
    m_trying = true;
    m_timer->stop();
    const OnScopeExit done([&self] {
        if (self)
            self->m_trying = false;
    });
    ApiResponse response;
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Conectando con el servidor..."));
        response = co_await doLogin();
    }
    if (!self || m_state == State::SignedIn)
        co_return;
    if (tokenOf(response)) {
        signedInNow();
        co_return;
    }
    // A server on its way back after a cut answers before it can sign anyone in: a proxy
    // before its application (502, 504), a 503 while it starts. That refuses no key.
    const int status = response.statusCode;
    const bool notReady = status >= 500 || status == 408 || status == 429;
    if (response.delivery != ApiResponse::Delivery::Answered || notReady) {
        // Still away: the next try at its pace.
        ++m_tries;
        setState(State::Offline);
        scheduleNext();
        co_return;
    }
    // It answered, and not with a token: this booth's key is refused. Trying again would only
    // be refused again; the installer has to look.
    m_refusedStatus = response.statusCode;
    qCWarning(lcSignIn, "El servidor rechazó la sesión de esta caseta (código %d): revise la instalación.", response.statusCode);
    setState(State::Refused);
    notifyListeners();
}
