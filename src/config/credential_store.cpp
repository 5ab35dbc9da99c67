#include "credential_store.h"

#include <QObject>
#include <QUrl>
#include <qt6keychain/keychain.h>

#include "util/completion.h"

namespace {

const QString kService = QStringLiteral("lumeq-residencial-salida");
// A hung Secret Service must never freeze a caller; the wait is on the application's clock.
constexpr std::chrono::milliseconds kTimeout{5000};

QString encodePart(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

QString describe(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no hay almacén de credenciales disponible (Secret Service no está en marcha)");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("el almacén de credenciales negó el acceso (¿está bloqueado?)");
    case QKeychain::NotImplemented:
        return QStringLiteral("el almacén de credenciales no admite esta operación");
    default:
        return QStringLiteral("el almacén de credenciales no respondió correctamente");
    }
}

} // namespace

namespace CredentialStore {

QString sitePasswordKey(const QString &ip, const QString &username)
{
    return QStringLiteral("camera|") + encodePart(ip) + QLatin1Char('|') + encodePart(username);
}

QString deploymentKey(const QString &name)
{
    return QStringLiteral("deployment|") + encodePart(name);
}

QCoro::Task<void> write(QString key, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(secret);
    auto done = Completion::create();
    auto error = std::make_shared<QKeychain::Error>(QKeychain::NoError);
    QObject::connect(job, &QKeychain::Job::finished, job, [done, error](QKeychain::Job *j) {
        *error = j->error();
        done->complete();
    });
    job->start();
    if (!co_await done->wait(kTimeout))
        throw Error("el almacén de credenciales no respondió a tiempo");
    if (*error != QKeychain::NoError)
        throw Error(describe(*error).toStdString());
}

QCoro::Task<std::optional<QString>> read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    auto done = Completion::create();
    auto error = std::make_shared<QKeychain::Error>(QKeychain::NoError);
    auto value = std::make_shared<QString>();
    QObject::connect(job, &QKeychain::Job::finished, job, [done, error, value](QKeychain::Job *j) {
        *error = j->error();
        if (*error == QKeychain::NoError)
            *value = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
        done->complete();
    });
    job->start();
    if (!co_await done->wait(kTimeout))
        throw Error("el almacén de credenciales no respondió a tiempo");
    if (*error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (*error != QKeychain::NoError)
        throw Error(describe(*error).toStdString());
    co_return *value;
}

} // namespace CredentialStore
