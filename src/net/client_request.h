#pragma once

#include "api_response.h"
#include "config/site_config.h"
#include "http_exchange.h"
#include "multipart_form.h"
#include "util/live_instance.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

class Completion;
class QNetworkAccessManager;

// get/post before the first setCurrentServer, or authToken without a client.
class ClientRequestError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// The one client of the site server's API. The application owns it; instance() is the live
// one.
class ClientRequest : public QObject, public LiveInstance<ClientRequest>
{
    Q_OBJECT
public:
    struct Limits
    {
        HttpLimits api;                                 // 5 s to connect, 40 s for the reply
        HttpLimits snapshot{std::chrono::milliseconds(10000), std::chrono::milliseconds(40000),
                            kMaxPictureBytes};           // the camera's: 10 s to connect
    };

    ClientRequest();
    explicit ClientRequest(Limits limits);
    ~ClientRequest() override;

    QString server() const { return m_server; }
    QString token() const { return m_token; }
    QString baseUrl() const;

    void setCurrentServer(const QString &server);
    void _buildDio();
    // Stores the token and puts it into the client's settings at once: the booth is signed
    // in from then on.
    void setAuthToken(const QString &token);
    // The session: signed in once a token came (a sign-in, a renewal), and no more once the
    // site refused to renew it; a later token signs in again. Whatever sends on its own waits
    // for it.
    bool isSignedIn() const { return m_signedIn; }

    QCoro::Task<ApiResponse> get(QString path);
    // A picture of the site server: GET of base URL + path with exactly the fields
    // "Content-Type", "ptk" and "token", in this order, from the settings of this moment.
    // It goes out through whoever asks (the pictures service), not through this client's
    // renewal: a picture answered 403 just shows its placeholder.
    HttpRequestSpec pictureRequest(const QString &path) const;
    QCoro::Task<ApiResponse> post(QString path, ApiResponse::Json data = ApiResponse::Json::object(),
                                  std::optional<MultipartForm> formData = std::nullopt);

    // The camera snapshot over HTTP Digest. It shares ApiResponse but never this client's
    // settings: every request goes through a fresh client of its own, within the snapshot
    // limits (10 s to connect, 40 s for the reply).
    // The picture when the camera answers the Digest answer with 200; nothing otherwise.
    QCoro::Task<std::optional<ApiResponse>> digestRequest(SnapshotHost host, QString username, QString password);
    // The same exchange, ending in the camera's last answer whatever it was: the picture
    // (200), the status it refused with (a 401 to the answer is a wrong password), or no
    // reply. A first answer of 200, without a challenge, comes without its body: it is not
    // taken as a picture.
    QCoro::Task<ApiResponse> snapshot(SnapshotHost host, QString username, QString password);
    static QString md5Hash(const QString &text);
    static QString _computeHA1(const QString &realm, const QString &username, const QString &password);
    static QString _computeNonce();
    QCoro::Task<ApiResponse> _get(QString url, QList<QPair<QByteArray, QByteArray>> headers = {});

signals:
    void sessionChanged(bool signedIn);

private:
    // What every request of the client carries; retries share this very object, so a
    // renewed token reaches them too.
    struct Settings
    {
        QString baseUrl;
        QByteArray apiKey;
        std::optional<QByteArray> token;
        HttpLimits limits;
    };
    struct Client
    {
        std::shared_ptr<Settings> settings;
        // Shared with the requests under way on it: after a time limit fires, the client
        // takes a fresh one, and the old one (with its possibly stuck connection) goes
        // when its last request ends, on the next turn of the event loop: that end comes
        // inside the manager's own signals.
        std::shared_ptr<QNetworkAccessManager> http;
        ~Client();
    };

    HttpRequestSpec buildRequest(const Settings &settings, HttpRequestSpec::Method method, const QString &path,
                                 HttpRequestSpec::Body body) const;
    QCoro::Task<ApiResponse> send(HttpRequestSpec::Method method, QString path, HttpRequestSpec::Body body);
    QCoro::Task<std::optional<ApiResponse>> renewAndRetry(std::shared_ptr<Client> client, QString path,
                                                          HttpRequestSpec failed);
    // Sends through the client's connections; a request that ran out of time leaves them
    // to the requests still on them, and later ones open fresh ones.
    QCoro::Task<HttpExchange> exchange(std::shared_ptr<Client> client, HttpRequestSpec request);
    QCoro::Task<void> enterHandler();
    void leaveHandler();

    void setSignedIn(bool signedIn);

    QString m_server;
    QString m_token;
    bool m_signedIn = false;
    std::shared_ptr<Client> m_client;
    HttpLimits m_limits;
    HttpLimits m_snapshotLimits;

    bool m_handlerBusy = false;
    std::deque<std::shared_ptr<Completion>> m_handlerQueue;
};

// Joins a base URL and a path, collapsing doubled slashes after the scheme.
QString joinApiUrl(const QString &baseUrl, const QString &path);
