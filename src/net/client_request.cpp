#include "client_request.h"

#include <QPointer>

#include "my_http_overrides.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "util/completion.h"
#include "util/delete_later.h"

#include <QNetworkAccessManager>
#include <QTimer>

namespace {
const QString kBasePath = QStringLiteral("/Data/LUMEQ/CsE/87/");
} // namespace

QString joinApiUrl(const QString &baseUrl, const QString &path)
{
    const QString url = baseUrl + path;
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0 || url.indexOf(QLatin1String("//"), schemeEnd + 3) < 0)
        return url;
    QString joined = url.left(schemeEnd + 3);
    joined.reserve(url.size());
    for (qsizetype i = schemeEnd + 3; i < url.size(); ++i) {
        if (url[i] == QLatin1Char('/') && joined.endsWith(QLatin1Char('/')))
            continue;
        joined.append(url[i]);
    }
    return joined;
}

ClientRequest::Client::~Client() = default;

ClientRequest::ClientRequest()
    : ClientRequest(Limits{})
{
}

ClientRequest::ClientRequest(Limits limits)
    : m_limits(limits.api)
    , m_snapshotLimits(limits.snapshot)
{
}

ClientRequest::~ClientRequest() = default;

QString ClientRequest::baseUrl() const
{
    return QStringLiteral("https://") + m_server + QLatin1Char(':')
           + QString::number(Preferences::instance().serverPort()) + kBasePath;
}

void ClientRequest::setCurrentServer(const QString &server)
{
    m_server = server;
    _buildDio();
}

void ClientRequest::_buildDio()
{
    auto client = std::make_shared<Client>();
    client->settings = std::make_shared<Settings>();
    client->settings->baseUrl = baseUrl();
    client->settings->apiKey = DeploymentSettings::instance().apiKey().toLatin1();
    if (!m_token.isEmpty())
        client->settings->token = m_token.toUtf8();
    client->settings->limits = m_limits;
    client->http.reset(MyHttpOverrides::current().createHttpClient(), DeleteLater());
    // Requests under way keep the previous client alive until they end.
    m_client = std::move(client);
}

void ClientRequest::setAuthToken(const QString &token)
{
    if (!m_client)
        throw ClientRequestError("the site server has not been set");
    m_token = token;
    m_client->settings->token = token.toUtf8();
    m_client->settings->baseUrl = baseUrl();
    setSignedIn(!token.isEmpty());
}

void ClientRequest::setSignedIn(bool signedIn)
{
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    emit sessionChanged(signedIn);
}

HttpRequestSpec ClientRequest::buildRequest(const Settings &settings, HttpRequestSpec::Method method,
                                            const QString &path, HttpRequestSpec::Body body) const
{
    HttpRequestSpec request;
    request.method = method;
    request.url = QUrl(joinApiUrl(settings.baseUrl, path));
    request.setHeader("ptk", settings.apiKey);
    if (settings.token)
        request.setHeader("token", *settings.token);
    if (const auto *form = std::get_if<MultipartForm>(&body))
        request.setHeader("Content-Type", form->contentType());
    else if (std::holds_alternative<QByteArray>(body))
        request.setHeader("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

HttpRequestSpec ClientRequest::pictureRequest(const QString &path) const
{
    HttpRequestSpec request;
    request.url = QUrl(joinApiUrl(baseUrl(), path));
    // Sent although the request has no body: the site server has always been asked so.
    request.setHeader("Content-Type", "application/json");
    request.setHeader("ptk", DeploymentSettings::instance().apiKey().toLatin1());
    request.setHeader("token", m_token.toUtf8());
    return request;
}

QCoro::Task<ApiResponse> ClientRequest::get(QString path)
{
    return send(HttpRequestSpec::Method::Get, std::move(path), {});
}

QCoro::Task<ApiResponse> ClientRequest::post(QString path, ApiResponse::Json data,
                                             std::optional<MultipartForm> formData)
{
    HttpRequestSpec::Body body;
    if (formData)
        body = std::move(*formData);
    else
        body = QByteArray::fromStdString(data.dump());
    return send(HttpRequestSpec::Method::Post, std::move(path), std::move(body));
}

QCoro::Task<ApiResponse> ClientRequest::send(HttpRequestSpec::Method method, QString path,
                                             HttpRequestSpec::Body body)
{
    if (!m_client)
        throw ClientRequestError("the site server has not been set");
    const QPointer<ClientRequest> self(this);
    std::shared_ptr<Client> client = m_client;
    HttpRequestSpec request = buildRequest(*client->settings, method, path, std::move(body));
    HttpExchange exchange = co_await this->exchange(client, request);
    // The client may have gone meanwhile (the services made anew): what came is all there is.
    if (!self || (exchange.gotReply && exchange.response.isSuccess()))
        co_return std::move(exchange.response);

    // Every failure passes the renewal handler, one at a time in order of arrival.
    co_await enterHandler();
    if (!self)
        co_return std::move(exchange.response);
    std::optional<ApiResponse> replaced;
    if (exchange.gotReply && exchange.response.statusCode == 403) {
        try {
            replaced = co_await renewAndRetry(client, path, request);
        } catch (const std::exception &) {
            // A renewal that goes wrong in any way leaves the 403 to the caller.
        }
    }
    if (self)
        leaveHandler();
    co_return replaced ? std::move(*replaced) : std::move(exchange.response);
}

QCoro::Task<std::optional<ApiResponse>> ClientRequest::renewAndRetry(std::shared_ptr<Client> client,
                                                                     QString path,
                                                                     HttpRequestSpec failed)
{
    // The renewal carries the failed request's own header fields to the base URL itself.
    HttpRequestSpec renewal;
    renewal.method = HttpRequestSpec::Method::Post;
    renewal.url = QUrl(joinApiUrl(client->settings->baseUrl, QString()));
    renewal.headers = failed.headers;
    if (failed.isMultipart())
        renewal.body = QByteArray(); // the content type stays as it was, with an empty body
    else {
        renewal.setHeader("Content-Type", "application/json");
        renewal.body = QByteArray("{}");
    }
    const LaterPtr<QNetworkAccessManager> renewalClient(MyHttpOverrides::current().createHttpClient());
    const QPointer<ClientRequest> self(this);
    const HttpExchange renewed = co_await sendHttp(*renewalClient, renewal, client->settings->limits,
                                                   BodyDecoding::JsonOrText);
    if (!self || !renewed.gotReply)
        co_return std::nullopt;
    // The site answered without a token: the session has ended.
    const auto refused = [this] {
        setSignedIn(false);
        return std::nullopt;
    };
    if (!renewed.response.isSuccess())
        co_return refused();
    const ApiResponse::Json *json = renewed.response.json();
    if (!json || !json->is_object())
        co_return refused();
    // The site server hands the renewed token under the member whose name is the empty
    // text: {"": "..."}. That is its reply's form, not a missing name.
    const auto member = json->find("");
    if (member == json->end() || !member->is_string())
        co_return refused();
    setAuthToken(QString::fromStdString(member->get<std::string>()));

    // The retry repeats the failed request as it was (method and body, a multipart form with
    // the same parts and bytes, so that an exit refused for an expired token is still
    // registered), with the new token, once: it is not renewed again.
    // What came of the request is what came of its last send: an answer, whatever it says,
    // or none, and then nobody knows whether the site did it (an exit may be registered).
    HttpRequestSpec retry = buildRequest(*client->settings, failed.method, path, failed.body);
    HttpExchange retried = co_await exchange(client, std::move(retry));
    co_return std::move(retried.response);
}

QCoro::Task<HttpExchange> ClientRequest::exchange(std::shared_ptr<Client> client, HttpRequestSpec request)
{
    std::shared_ptr<QNetworkAccessManager> http = client->http;
    HttpExchange result = co_await sendHttp(*http, std::move(request), client->settings->limits,
                                            BodyDecoding::JsonOrText);
    // A peer that took the connection and then went silent (no TLS handshake, no reply)
    // would otherwise hold it, and every later request would queue behind it.
    if (result.timedOut && client->http == http)
        client->http.reset(MyHttpOverrides::current().createHttpClient(), DeleteLater());
    co_return result;
}

QCoro::Task<void> ClientRequest::enterHandler()
{
    if (!m_handlerBusy) {
        m_handlerBusy = true;
        co_return;
    }
    auto turn = Completion::create();
    m_handlerQueue.push_back(turn);
    co_await turn->wait(std::chrono::milliseconds(-1));
}

void ClientRequest::leaveHandler()
{
    if (m_handlerQueue.empty()) {
        m_handlerBusy = false;
        return;
    }
    // The handler stays busy: it passes straight to the next failure in line.
    std::shared_ptr<Completion> next = std::move(m_handlerQueue.front());
    m_handlerQueue.pop_front();
    QTimer::singleShot(0, next.get(), [next] { next->complete(); });
}
