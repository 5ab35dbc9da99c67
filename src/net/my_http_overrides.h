#pragma once

#include "util/live_instance.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>

#include <memory>
#include <optional>

class QNetworkReply;

// The process-wide certificate policy. Every HTTP client of the program comes from
// createHttpClient(): the usual verification (system roots, validity, host or IP) always
// applies, and a server presenting exactly the installation's trusted certificate (same
// DER bytes) is accepted as well.
//
// The application's services hold the one in force; current() is that one, or the strict
// policy without a trusted certificate where none was made (a tool).
class MyHttpOverrides : public LiveInstance<MyHttpOverrides>
{
public:
    explicit MyHttpOverrides(std::optional<QSslCertificate> trustedCertificate = std::nullopt);
    MyHttpOverrides(const MyHttpOverrides &other);

    static const MyHttpOverrides &current();

    // From now on: the clients made earlier keep the policy they were made with.
    void setTrustedCertificate(std::optional<QSslCertificate> trustedCertificate);

    QNetworkAccessManager *createHttpClient(QObject *parent = nullptr) const;
    // Puts the policy on one reply before its handshake.
    void applyTo(QNetworkReply *reply) const;

    const std::optional<QSslCertificate> &trustedCertificate() const { return m_trusted; }

private:
    std::optional<QSslCertificate> m_trusted;
    QList<QSslError> m_expectedErrors;
};

// A network access manager that puts a policy on every reply it creates.
class PolicyNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    PolicyNetworkAccessManager(std::shared_ptr<const MyHttpOverrides> policy, QObject *parent);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    std::shared_ptr<const MyHttpOverrides> m_policy;
};
