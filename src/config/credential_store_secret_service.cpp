#include "credential_store_platform.h"

#include "util/completion.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QObject>

// The Secret Service of the session (gnome-keyring), asked over the session bus.

namespace {

using CredentialStore::Error;
using namespace CredentialStore::Platform;

Error noSessionBus()
{
    return Error(Error::Kind::NoSessionBus,
                 QStringLiteral("la sesión no tiene bus de D-Bus (DBUS_SESSION_BUS_ADDRESS no está definida), así que "
                                "no hay almacén de credenciales a su alcance. Inicie el programa dentro de la sesión "
                                "del usuario del puesto (su escritorio o su unidad de usuario de systemd)"));
}

Error locked()
{
    return Error(Error::Kind::Locked,
                 QStringLiteral("el almacén de credenciales está bloqueado. Desbloquee el llavero de la sesión (con la "
                                "contraseña del usuario del puesto, o haciendo que se abra al iniciar la sesión) y "
                                "vuelva a intentarlo"));
}

// Where the D-Bus libraries find the session bus: the variable, else the user's bus of
// systemd. Without either they would start a bus of their own, with an empty store.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// One call to the Secret Service, answered before the deadline or Error::NotAnswering.
QCoro::Task<QDBusMessage> askStore(QDBusConnection bus, QString path, QString interface, QString method,
                                   QVariantList arguments, Deadline deadline)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface,
                                                       method);
    call.setArguments(arguments);
    auto done = Completion::create();
    auto answer = std::make_shared<QDBusMessage>();
    // The bus gives up a little after us: the watcher always ends, and goes with its call.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(kTimeout.count()) + 1000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done, answer](QDBusPendingCallWatcher *w) {
        *answer = w->reply();
        done->complete();
        w->deleteLater();
    });
    if (!co_await done->wait(left(deadline)))
        throw notAnswering();
    if (answer->type() == QDBusMessage::ErrorMessage
        && answer->errorName() == QDBusError::errorString(QDBusError::NoReply))
        throw notAnswering();
    co_return *answer;
}

} // namespace

namespace CredentialStore::Platform {

void checkReachable()
{
    if (!sessionBusKnown())
        throw noSessionBus();
}

QCoro::Task<void> checkStore(Deadline deadline)
{
    checkReachable();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw noStore(QStringLiteral("no se pudo conectar con su bus de D-Bus"));
    // (Arguments built apart: GCC 12 cannot take a braced list inside a co_await.)
    const QVariantList defaultAlias{QStringLiteral("default")};
    const QDBusMessage alias =
        co_await askStore(bus, QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                          QStringLiteral("ReadAlias"), defaultAlias, deadline);
    if (alias.type() == QDBusMessage::ErrorMessage) {
        const QString name = alias.errorName();
        if (name == QDBusError::errorString(QDBusError::ServiceUnknown)
            || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            throw noStore(QStringLiteral("el servicio Secret Service no está en el bus"));
        throw Error(Error::Kind::Refused,
                    QStringLiteral("el almacén de credenciales respondió con un error (%1). Reinicie gnome-keyring o la "
                                   "sesión del usuario del puesto y vuelva a intentarlo")
                        .arg(name));
    }
    const QString collection = alias.arguments().value(0).value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        co_return; // nothing stored yet: an entry read is absent, one written makes the collection
    const QVariantList lockedProperty{QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")};
    const QDBusMessage state = co_await askStore(bus, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("Get"), lockedProperty, deadline);
    if (state.type() == QDBusMessage::ReplyMessage
        && state.arguments().value(0).value<QDBusVariant>().variant().toBool())
        throw locked();
}

} // namespace CredentialStore::Platform
