#include "my_http_overrides.h"

#include "util/log.h"

#include <QNetworkReply>
#include <QSslConfiguration>

namespace {

// The operator reads only that the sign-in or the request failed; the installer needs the
// certificate's own faults, which name no secret.
void logRefused(QNetworkReply *reply, const QList<QSslError> &errors)
{
    QStringList reasons;
    for (const QSslError &error : errors)
        reasons << error.errorString();
    qCWarning(lcNet, "TLS rechazado con %s:%d: %s", qUtf8Printable(reply->url().host()), reply->url().port(),
              qUtf8Printable(reasons.join(QStringLiteral("; "))));
}

} // namespace

MyHttpOverrides::MyHttpOverrides(std::optional<QSslCertificate> trustedCertificate)
{
    setTrustedCertificate(std::move(trustedCertificate));
}

MyHttpOverrides::MyHttpOverrides(const MyHttpOverrides &other)
    : LiveInstance()
    , m_trusted(other.m_trusted)
    , m_expectedErrors(other.m_expectedErrors)
{
}

void MyHttpOverrides::setTrustedCertificate(std::optional<QSslCertificate> trustedCertificate)
{
    m_trusted = std::move(trustedCertificate);
    m_expectedErrors.clear();
    if (!m_trusted)
        return;
    // The errors a site's own certificate raises. Each is bound to that very certificate,
    // so the same errors raised by any other certificate are not covered. Listing them
    // (rather than ignoring all errors) matters: Qt remembers an "ignore all" on the
    // connection channel and would then accept whatever a later reconnection presents.
    const QSslError::SslError kinds[] = {
        QSslError::SelfSignedCertificate,          QSslError::SelfSignedCertificateInChain,
        QSslError::HostNameMismatch,               QSslError::UnableToGetLocalIssuerCertificate,
        QSslError::UnableToGetIssuerCertificate,   QSslError::UnableToVerifyFirstCertificate,
        QSslError::CertificateUntrusted,           QSslError::CertificateNotYetValid,
        QSslError::CertificateExpired,             QSslError::CertificateRejected,
        QSslError::InvalidPurpose,
    };
    for (const auto kind : kinds)
        m_expectedErrors.append(QSslError(kind, *m_trusted));
}

const MyHttpOverrides &MyHttpOverrides::current()
{
    if (exists())
        return instance();
    static const MyHttpOverrides strict;
    return strict;
}

QNetworkAccessManager *MyHttpOverrides::createHttpClient(QObject *parent) const
{
    return new PolicyNetworkAccessManager(std::make_shared<const MyHttpOverrides>(*this), parent);
}

void MyHttpOverrides::applyTo(QNetworkReply *reply) const
{
    if (!reply->url().scheme().compare(QLatin1String("http"), Qt::CaseInsensitive))
        return;
    if (!m_trusted) {
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply](const QList<QSslError> &errors) { logRefused(reply, errors); });
        return;
    }
    reply->ignoreSslErrors(m_expectedErrors);
    const QByteArray trustedDer = m_trusted->toDer();
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, trustedDer](const QList<QSslError> &errors) {
                         const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
                         if (!peer.isNull() && peer.toDer() == trustedDer)
                             reply->ignoreSslErrors(errors);
                         else // refused: not ignoring ends the handshake
                             logRefused(reply, errors);
                     });
}

PolicyNetworkAccessManager::PolicyNetworkAccessManager(std::shared_ptr<const MyHttpOverrides> policy,
                                                       QObject *parent)
    : QNetworkAccessManager(parent)
    , m_policy(std::move(policy))
{
}

QNetworkReply *PolicyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                         QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    m_policy->applyTo(reply);
    return reply;
}
