// The credential store in each state that keeps a secret from the program, against a real
// gnome-keyring that belongs to this test alone (it locks it and stops it): ctest starts it
// under a keyring of its own, never the one the other tests share.

#include "camera_snapshot_server.h"
#include "config/credential_store.h"
#include "config/deployment_settings.h"
#include "config/site_config.h"
#include "net/client_request.h"
#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "test_clock.h"
#include "test_site.h"
#include "widgets/action_runner.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

namespace {

// The keyring's own password, as scripts/with-keyring unlocks it.
const QByteArray kKeyringPassword = "residencial";
const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &out, const Secret &secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, Secret &secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

QDBusMessage callStore(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

void lockStore()
{
    const QDBusMessage reply = callStore(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                                         QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)})});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// Unlocked as the session's login would, with the keyring's password and no prompt.
void unlockStore()
{
    const QDBusMessage session = callStore(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                                           QStringLiteral("OpenSession"),
                                           {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    QVERIFY2(session.type() == QDBusMessage::ReplyMessage, qPrintable(session.errorMessage()));
    const Secret password{session.arguments().value(1).value<QDBusObjectPath>(), {}, kKeyringPassword,
                          QStringLiteral("text/plain")};
    const QDBusMessage reply =
        callStore(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                  QStringLiteral("UnlockWithMasterPassword"), {QVariant::fromValue(QDBusObjectPath(kCollection)), QVariant::fromValue(password)});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// One state of the store, put in place for the life of this object: each state says how it
// is entered and how it is left.
enum class State { Missing, UnsetBus, NotAnswering, Locked };

class InState
{
public:
    explicit InState(State state)
    {
        switch (state) {
        case State::Missing:
            break;
        case State::UnsetBus: {
            // No bus named, and no user bus of systemd where the libraries would look next.
            const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qputenv("XDG_RUNTIME_DIR", m_emptyDir.path().toUtf8());
            m_leave = [address, runtime] {
                qputenv("DBUS_SESSION_BUS_ADDRESS", address);
                qputenv("XDG_RUNTIME_DIR", runtime);
            };
            break;
        }
        case State::NotAnswering:
            ::kill(keyringPid(), SIGSTOP);
            m_leave = [] { ::kill(keyringPid(), SIGCONT); };
            break;
        case State::Locked:
            lockStore();
            m_leave = [] { unlockStore(); };
            break;
        }
    }
    ~InState()
    {
        if (m_leave)
            m_leave();
    }
    static pid_t keyringPid() { return pid_t(qEnvironmentVariableIntValue("RESIDENCIAL_KEYRING_PID")); }

private:
    QTemporaryDir m_emptyDir;
    std::function<void()> m_leave;
};

} // namespace

Q_DECLARE_METATYPE(Secret)

class TstCredentialStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<ScopedWorkDir> m_work;

    // The camera's settings saved as the sign-in saves them, and the site's client signed in.
    void signInWithTheCameraAt(quint16 relayPort)
    {
        ConfigProvider config;
        awaitTask(config.setObjConfig(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("p@ss:w0rd"),
                                      QStringLiteral("554"), QString::number(relayPort)));
        ClientRequest::instance().setCurrentServer(QStringLiteral("127.0.0.1"));
        ClientRequest::instance().setAuthToken(m_site->issueToken());
        m_site->clearRequests();
    }

    // What the guard is told when the exit stops; empty when it does not stop.
    static QString refusalOf(QCoro::Task<ApiResponse> &&exit, int timeoutMs = 120000)
    {
        try {
            awaitTask(std::move(exit), timeoutMs);
        } catch (const OperatorError &error) {
            return error.message();
        }
        return {};
    }

    static void writeKeys()
    {
        awaitTask(CredentialStore::write(DeploymentSettings::apiKeyEntry(), testKey(QLatin1Char('A'), 66)));
        awaitTask(CredentialStore::write(DeploymentSettings::loginKeyEntry(), testKey(QLatin1Char('B'), 100)));
    }

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<Secret>();
        QVERIFY2(InState::keyringPid() > 0, "run it under scripts/with-keyring, in a keyring of its own");
        m_site = startTestSite(m_dir.path());
        QVERIFY(m_site);
        // The store's 5 s limit passes in half a second.
        m_services = std::make_unique<Services>(siteServices(*m_site, {.clock = std::make_shared<FastClock>(10)}));
        m_work = std::make_unique<ScopedWorkDir>();
    }

    void cleanupTestCase()
    {
        m_work.reset();
        m_services.reset();
        m_site.reset();
    }

    // A locked store answered a read as if the entry were absent: the installer was sent to
    // provision again. Each state says what it is, and what to do about it.
    void eachStateIsToldApart_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("kind"); // -1: no error, the entry is absent
        QTest::addColumn<QString>("said");
        QTest::newRow("entry missing") << State::Missing << -1 << "Falta la clave de la API";
        QTest::newRow("no session bus") << State::UnsetBus << int(CredentialStore::Error::Kind::NoSessionBus)
                                        << "DBUS_SESSION_BUS_ADDRESS";
        QTest::newRow("store not answering") << State::NotAnswering
                                             << int(CredentialStore::Error::Kind::NotAnswering) << "no respondió";
        QTest::newRow("store locked") << State::Locked << int(CredentialStore::Error::Kind::Locked)
                                      << "está bloqueado";
    }

    void eachStateIsToldApart()
    {
        QFETCH(State, state);
        // The first row finds the store empty; the others have both keys in it.
        const bool keysWritten = state != State::Missing;
        QFETCH(int, kind);
        QFETCH(QString, said);
        if (keysWritten)
            writeKeys();
        const QString entry = keysWritten ? DeploymentSettings::apiKeyEntry()
                                          : CredentialStore::deploymentKey(QStringLiteral("never-written"));
        const InState in(state);

        std::optional<int> thrown;
        QString message;
        try {
            const std::optional<QString> value = awaitTask(CredentialStore::read(entry));
            QVERIFY(!value); // only ever an absent entry without an error
        } catch (const CredentialStore::Error &error) {
            thrown = int(error.kind());
            message = QString::fromUtf8(error.what());
        }
        QCOMPARE(thrown.value_or(-1), kind);
        if (kind >= 0)
            QVERIFY2(message.contains(said), qPrintable(message));

        // What the start page lists: one line naming the state, never "missing" for a store
        // that is only out of reach. (The store is this test's own and starts empty: the
        // first row finds neither key.)
        DeploymentSettings settings;
        awaitTask(settings.loadKeys());
        const QStringList problems = settings.problems();
        QVERIFY(!problems.isEmpty());
        QVERIFY2(problems.first().contains(said), qPrintable(problems.join('\n')));
        if (state != State::Missing) {
            QCOMPARE(problems.size(), 1); // the store's state, said once for both keys
            QVERIFY2(!problems.first().contains(QStringLiteral("Falta")), qPrintable(problems.first()));
        }
    }

    // Mid-shift, a locked store made the exit go without its picture, and nobody knew: the
    // camera's password read as absent. Now the exit stops before anything is sent, and the
    // guard reads why; once the store is unlocked the exit goes, with its picture.
    void aLockedStoreAtAnExitIsTold()
    {
        CameraSnapshotServer camera(QStringLiteral("admin"), QStringLiteral("p@ss:w0rd"));
        QVERIFY(camera.start(0));
        signInWithTheCameraAt(camera.port());
        Exits &exits = SharedObjects::read<Exits>();
        {
            const InState locked(State::Locked);
            const QString said = refusalOf(exits.registerExit(nullptr, 4711));
            QVERIFY2(said.contains(QStringLiteral("no se registró")) && said.contains(QStringLiteral("está bloqueado")),
                     qPrintable(said));
            QVERIFY(m_site->requests().isEmpty());
        }
        QCOMPARE(awaitTask(exits.registerExit(nullptr, 4711)).statusCode, 200);
        QCOMPARE(m_site->exitPicture(4711), camera.lastPicture());
    }

    // A locked store ends the exit at once, with a camera that never answers too: the guard
    // is not kept waiting for the camera's 40 s to learn that the password cannot be read.
    void aLockedStoreDoesNotWaitForTheCamera()
    {
        QTcpServer mute; // the system takes the connection; nobody ever reads or answers it
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        signInWithTheCameraAt(mute.serverPort());
        const InState locked(State::Locked);
        const QString said = refusalOf(SharedObjects::read<Exits>().registerExit(nullptr, 4712), 8000);
        QVERIFY2(said.contains(QStringLiteral("está bloqueado")), qPrintable(said));
        QVERIFY(m_site->requests().isEmpty());
    }
};

QTEST_MAIN(TstCredentialStore)
#include "tst_credential_store.moc"
