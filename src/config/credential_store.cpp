/*
 * Runs each secret's read or write as a QtKeychain job inside a coroutine: the job's finished
 * signal fills shared state and completes a Completion, which the coroutine awaits with a time
 * limit. The platform's checks explain a store that cannot serve: a write awaits checkStore()
 * before its job, a read only after a failed one. Failures are thrown as Error, while an absent
 * entry is a normal result of a read.
 */
#include "credential_store.h"
#include "credential_store_platform.h"

#include <QObject>
#include <QUrl>
#include <qt6keychain/keychain.h>

#include "util/clock.h"
#include "util/completion.h"

namespace {

// Entries are filed under this service name, so after a change those already stored are no longer
// found.
const QString kService = QStringLiteral("lumeq-residencial-salida");

QString encodePart(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

using CredentialStore::Error;
using namespace CredentialStore::Platform;

// A read must sort out EntryNotFound before coming here, because the default branch would report a
// missing entry as a faulty store.
Error describe(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return noStore(QStringLiteral("el servicio Secret Service no está disponible"));
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Error(Error::Kind::Refused,
                     QStringLiteral("el almacén de credenciales negó el acceso. Desbloquee el llavero de la sesión y "
                                    "vuelva a intentarlo"));
    case QKeychain::NotImplemented:
        return Error(Error::Kind::Refused, QStringLiteral("el almacén de credenciales no admite esta operación"));
    default:
        return Error(Error::Kind::Refused,
                     QStringLiteral("el almacén de credenciales no respondió correctamente. Reinicie gnome-keyring o "
                                    "la sesión del usuario del puesto y vuelva a intentarlo"));
    }
}

} // namespace

namespace CredentialStore::Platform {

// Clamped at zero, so that a deadline already passed never hands wait() a negative time.
std::chrono::milliseconds left(Deadline deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::current().now()));
}

Error notAnswering()
{
    return Error(Error::Kind::NotAnswering,
                 QStringLiteral("el almacén de credenciales no respondió en %1 s. Reinicie gnome-keyring o la sesión "
                                "del usuario del puesto y vuelva a intentarlo")
                     .arg(kTimeout.count() / 1000));
}

Error noStore(const QString &why)
{
    return Error(Error::Kind::NoStore,
                 QStringLiteral("no hay almacén de credenciales en la sesión (%1). Instale gnome-keyring y haga que "
                                "arranque con la sesión del usuario del puesto")
                     .arg(why));
}

} // namespace CredentialStore::Platform

namespace CredentialStore {

// The text is kept as UTF-8, so what() has to be decoded with QString::fromUtf8.
Error::Error(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
{
}

QString sitePasswordKey(const QString &ip, const QString &username)
{
    // User "a|b" at "cam1" gives "camera|cam1|a%7Cb": the only bare bars left are the separators.
    return QStringLiteral("camera|") + encodePart(ip) + QLatin1Char('|') + encodePart(username);
}

QString deploymentKey(const QString &name)
{
    return QStringLiteral("deployment|") + encodePart(name);
}

QCoro::Task<void> write(QString key, QString secret)
{
    // One deadline covers the check and the job: if checkStore() takes 2 of the 5 seconds, the job
    // gets the other 3.
    const Deadline deadline = Clock::current().now() + kTimeout;
    co_await checkStore(deadline);
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(secret);
    auto done = Completion::create();
    auto error = std::make_shared<QKeychain::Error>(QKeychain::NoError);
    // The lambda shares ownership of its state, because the job may finish after the wait has
    // timed out and this coroutine has ended.
    QObject::connect(job, &QKeychain::Job::finished, job, [done, error](QKeychain::Job *j) {
        *error = j->error();
        done->complete();
    });
    job->start();
    if (!co_await done->wait(left(deadline)))
        throw notAnswering();
    if (*error != QKeychain::NoError)
        throw describe(*error);
}

QCoro::Task<std::optional<QString>> read(QString key)
{
    // The store's state is asked only when a read did not give the entry: a locked store
    // answers as if it were absent, and a store that does not answer deserves its name. A
    // read that gives it costs no more than the read.
    checkReachable();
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
    const bool answered = co_await done->wait(kTimeout);
    // After a timeout *error still holds its initial NoError, so without the first test an
    // unanswered read would return an empty secret.
    if (answered && *error == QKeychain::NoError)
        co_return *value;
    // Why: the store's own state first (locked, absent, not answering), with a time of its own.
    co_await checkStore(Clock::current().now() + kTimeout);
    // Reached only if checkStore() threw nothing. A read that times out can thus take about 10 s,
    // 5 for the job and 5 for the check.
    if (!answered)
        throw notAnswering();
    if (*error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    throw describe(*error);
}

} // namespace CredentialStore
