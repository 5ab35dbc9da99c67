// The gate camera's still snapshot, behind HTTP Digest (RFC 2617, MD5, qop=auth).

#include "client_request.h"

#include "app/my_http_overrides.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

namespace {
const QString kSnapshotPath = QStringLiteral("/cgi-bin/snapshot.cgi");
const QString kNonceCount = QStringLiteral("00000002");
} // namespace

QString ClientRequest::md5Hash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ClientRequest::_computeHA1(const QString &realm, const QString &username, const QString &password)
{
    return md5Hash(username + QLatin1Char(':') + realm + QLatin1Char(':') + password);
}

QString ClientRequest::_computeNonce()
{
    quint8 bytes[8];
    for (quint8 &byte : bytes)
        byte = quint8(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof(bytes)).toHex());
}

// The camera's challenge, read piece by piece the way its firmware is known to be answered:
// the quirks (a realm that is not first keeps its "realm=", a first piece keeps "Digest")
// are kept on purpose.
ClientRequest::DigestChallenge ClientRequest::parseChallenge(const QString &value)
{
    DigestChallenge challenge;
    const QStringList pieces = value.split(QLatin1Char(','));
    for (QString piece : pieces) {
        if (piece.contains(QLatin1String("realm"))) {
            challenge.realm = piece.remove(QLatin1Char('"')).remove(QLatin1String("Digest realm="));
        } else if (piece.contains(QLatin1String("qop"))) {
            challenge.qop = piece.remove(QLatin1String("qop=")).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
        } else if (piece.contains(QLatin1String("nonce"))) {
            challenge.nonce = piece.remove(QLatin1String("nonce=")).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
        }
    }
    return challenge;
}

QString ClientRequest::authorization(const QString &username, const DigestChallenge &challenge, const QString &cnonce,
                                     const QString &password)
{
    const QString ha1 = _computeHA1(challenge.realm, username, password);
    const QString ha2 = md5Hash(QStringLiteral("GET:") + kSnapshotPath);
    const QString response = md5Hash(ha1 + QLatin1Char(':') + challenge.nonce + QLatin1Char(':') + kNonceCount
                                     + QLatin1Char(':') + cnonce + QLatin1Char(':') + challenge.qop + QLatin1Char(':')
                                     + ha2);
    return QStringLiteral("Digest username=\"%1\", realm=\"%2\", nonce=\"%3\", uri=\"%4\", response=\"%5\", "
                          "qop=%6, nc=%7, cnonce=\"%8\"")
        .arg(username, challenge.realm, challenge.nonce, kSnapshotPath, response, challenge.qop, kNonceCount, cnonce);
}

QCoro::Task<ApiResponse> ClientRequest::_get(QString url, QList<QPair<QByteArray, QByteArray>> headers)
{
    std::unique_ptr<QNetworkAccessManager> http(MyHttpOverrides::current().createHttpClient());
    HttpRequestSpec request;
    request.url = QUrl(url);
    request.headers = std::move(headers);
    HttpExchange exchange = co_await sendHttp(*http, request, m_snapshotLimits, BodyDecoding::RawBytes);
    co_return std::move(exchange.response);
}

QCoro::Task<std::optional<ApiResponse>> ClientRequest::digestRequest(QString host, QString username, QString password)
{
    const QString url = QStringLiteral("http://") + host + kSnapshotPath;
    const ApiResponse first = co_await _get(url);
    if (first.statusCode != 401)
        co_return std::nullopt;
    const QStringList challenges = first.header(QStringLiteral("www-authenticate"));
    if (challenges.isEmpty())
        co_return std::nullopt;

    const DigestChallenge challenge = parseChallenge(challenges.first());
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("Authorization"), authorization(username, challenge, _computeNonce(), password).toUtf8()});
    ApiResponse second = co_await _get(url, std::move(headers));
    if (second.statusCode != 200)
        co_return std::nullopt;
    co_return std::move(second);
}
