// The gate camera's still snapshot, behind HTTP Digest (RFC 2617, MD5, qop=auth).

#include "client_request.h"

#include "digest_challenge.h"
#include "my_http_overrides.h"
#include "util/delete_later.h"

#include <QNetworkAccessManager>
#include <QRandomGenerator>

QString ClientRequest::md5Hash(const QString &text)
{
    return digestMd5(text);
}

QString ClientRequest::_computeHA1(const QString &realm, const QString &username, const QString &password)
{
    return digestHa1(realm, username, password);
}

QString ClientRequest::_computeNonce()
{
    quint8 bytes[8];
    for (quint8 &byte : bytes)
        byte = quint8(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof(bytes)).toHex());
}

QCoro::Task<ApiResponse> ClientRequest::_get(QString url, QList<QPair<QByteArray, QByteArray>> headers)
{
    // Released later, not with this frame: the frame may end inside one of its signals.
    const LaterPtr<QNetworkAccessManager> http(MyHttpOverrides::current().createHttpClient());
    HttpRequestSpec request;
    request.url = QUrl(url);
    request.headers = std::move(headers);
    HttpExchange exchange = co_await sendHttp(*http, request, m_snapshotLimits, BodyDecoding::RawBytes);
    co_return std::move(exchange.response);
}

QCoro::Task<ApiResponse> ClientRequest::snapshot(SnapshotHost host, QString username, QString password)
{
    const QString url = QStringLiteral("http://") + host.text() + kSnapshotPath;
    ApiResponse first = co_await _get(url);
    if (first.statusCode != 401) {
        // A camera that gives its picture without asking who wants it is not the camera
        // this program was set up for: its answer is not taken as a picture.
        first.data = std::monostate();
        co_return first;
    }
    const QString challenge = chooseDigestChallenge(first.header(QStringLiteral("www-authenticate")));
    if (challenge.isEmpty())
        co_return first;

    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("Authorization"),
                    digestAuthorization(username, DigestChallenge::parse(challenge), _computeNonce(), password).toUtf8()});
    co_return co_await _get(url, std::move(headers));
}

QCoro::Task<std::optional<ApiResponse>> ClientRequest::digestRequest(SnapshotHost host, QString username,
                                                                     QString password)
{
    ApiResponse answer = co_await snapshot(host, std::move(username), std::move(password));
    if (answer.statusCode != 200 || !answer.bytes())
        co_return std::nullopt;
    co_return std::move(answer);
}
