// The booth as a systemd unit sees it: a real notify socket (a Unix datagram socket this test
// binds and reads, as the service manager does) named by NOTIFY_SOCKET, a watchdog of 300 ms,
// the program started as at the booth against the simulated site and the real RTSP camera,
// on a clock the tests move. READY once the first page is shown, WATCHDOG beats only while
// the window's own loop turns, and a STATUS line that follows the exits and the server.

#include "app/service_notifier.h"
#include "main_screen_test.h"
#include "models/visitor.h"
#include "providers/exits.h"
#include "providers/login_provider.h"
#include "test_clock.h"
#include "views/signin/login.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "widgets/stateful_wrapper.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("vigilado");

// The manager's end: datagrams as they came, read without waiting.
class NotifySocket
{
public:
    bool bind(const QString &path)
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return false;
        memcpy(address.sun_path, name.constData(), name.size());
        return ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Everything sent since the last read.
    QList<QByteArray> take()
    {
        QList<QByteArray> messages;
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0)
                break;
            messages << QByteArray(buffer, int(got));
        }
        m_all << messages;
        return messages;
    }
    // Everything sent since the last reset.
    const QList<QByteArray> &all()
    {
        take();
        return m_all;
    }
    void reset()
    {
        take();
        m_all.clear();
    }

private:
    int m_fd = -1;
    QList<QByteArray> m_all;
};

int countOf(const QList<QByteArray> &messages, const QByteArray &assignment)
{
    int count = 0;
    for (const QByteArray &message : messages)
        count += message.split('\n').contains(assignment);
    return count;
}

// The STATUS= of the last message that had one.
QString lastStatus(const QList<QByteArray> &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        for (const QByteArray &line : it->split('\n'))
            if (line.startsWith("STATUS="))
                return QString::fromUtf8(line.mid(7));
    return {};
}

} // namespace

class TstServiceNotifier : public MainScreenTest
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<NotifySocket> m_socket;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();

    QString status() { return lastStatus(m_socket->all()); }
    int readies() { return countOf(m_socket->all(), "READY=1"); }
    int beats() { return countOf(m_socket->all(), "WATCHDOG=1"); }
    void signIn() { signInOnThePage(kUser); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_socket = std::make_unique<NotifySocket>();
        const QString path = m_dir.filePath(QStringLiteral("notify"));
        QVERIFY(m_socket->bind(path));
        qputenv("NOTIFY_SOCKET", QFile::encodeName(path));
        qputenv("WATCHDOG_USEC", "300000");
        QVERIFY(startAtTheSignIn(kUser, m_clock));
    }

    void init()
    {
        m_fx.setUp();
        m_socket->reset();
    }

    void cleanup()
    {
        if (m_fx.site().port() == 0)
            QVERIFY(m_fx.site().start());
        tearDownWithTheCamera();
        m_page = nullptr;
        m_socket->reset();
    }

    void cleanupTestCase()
    {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }

    void theStatusSaysWhatTheInstallerLooksFor_data()
    {
        using State = LoginProvider::State;
        QTest::addColumn<int>("problems");
        QTest::addColumn<int>("pending");
        QTest::addColumn<State>("session");
        QTest::addColumn<bool>("listFailed");
        QTest::addColumn<int>("playing");
        QTest::addColumn<QString>("text");
        QTest::newRow("at work") << 0 << 2 << State::SignedIn << false << 3
                                 << "2 salidas pendientes · servidor conectado · cámara: 3 vistas";
        QTest::newRow("one waits, one view") << 0 << 1 << State::SignedIn << false << 1
                                             << "1 salida pendiente · servidor conectado · cámara: 1 vista";
        QTest::newRow("the list does not come") << 0 << 0 << State::SignedIn << true << 3
                                                << "sin salidas pendientes · servidor conectado, lista sin actualizar · cámara: 3 vistas";
        QTest::newRow("without its server") << 0 << 4 << State::Offline << false << 0
                                            << "4 salidas pendientes · sin conexión con el servidor · cámara: sin video";
        QTest::newRow("key refused") << 0 << 0 << State::Refused << false << 2
                                     << "sin salidas pendientes · sesión rechazada por el servidor (código 401) · cámara: 2 vistas";
        QTest::newRow("before the sign-in, installation incomplete")
            << 2 << 0 << State::NotSignedIn << false << 0
            << "instalación incompleta (2 problemas) · sin salidas pendientes · sesión sin iniciar · cámara: sin video";
    }

    void theStatusSaysWhatTheInstallerLooksFor()
    {
        QFETCH(int, problems);
        QFETCH(int, pending);
        QFETCH(LoginProvider::State, session);
        QFETCH(bool, listFailed);
        QFETCH(int, playing);
        QFETCH(QString, text);
        QCOMPARE(ServiceNotifier::statusText({.problems = problems,
                                              .pending = pending,
                                              .session = session,
                                              .refusedStatus = 401,
                                              .listFailed = listFailed,
                                              .playing = playing}),
                 text);
    }

    // READY once the first page is painted, never before, and once.
    void readyComesWithTheFirstPage()
    {
        bool shown = false;
        int readyBeforeShown = -1;
        QObject::connect(&m_fx.app(), &MyApp::firstPageShown, &m_fx.app(), [&] {
            readyBeforeShown = readies();
            shown = true;
        });
        m_fx.show(new Login, QSize(1280, 800));
        QTRY_VERIFY(shown);
        QCOMPARE(readyBeforeShown, 0);
        QTRY_COMPARE(readies(), 1);
        QTest::qWait(300);
        QCOMPARE(readies(), 1);
        QCOMPARE(status(), QStringLiteral("sin salidas pendientes · sesión sin iniciar · cámara: sin video"));
    }

    // The beat comes from the window's own loop: it keeps its pace while the loop turns, and
    // none comes while the loop is held, as a frozen window holds it.
    void theWatchdogBeatsOnlyWhileTheWindowAnswers()
    {
        m_fx.show(new Login, QSize(1280, 800));
        QTRY_COMPARE(readies(), 1);
        int before = beats();
        QTest::qWait(1000);
        QVERIFY2(beats() - before >= 3, "a beat every 100 ms while the window works");

        // Nothing of the loop runs between the two reads.
        before = beats();
        QThread::msleep(1200);
        QCOMPARE(beats(), before);
        QTRY_VERIFY(beats() > before);
    }

    // The server away at the start, an exit kept meanwhile, the server back: the status line
    // says each, and ends where a booth at work is.
    void theStatusFollowsTheExitsAndTheServer()
    {
        keepAListFromEarlier(m_clock->currentDateTime().addSecs(-600));
        m_fx.site().stop();
        signIn();
        QTRY_COMPARE(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::Offline);
        QTRY_VERIFY2(status().startsWith(QStringLiteral("sin salidas pendientes · sin conexión con el servidor · ")),
                     qPrintable(status()));

        QTRY_VERIFY(m_page->visitors()->list()->rowWidget(0));
        QTest::mouseClick(m_page->visitors()->list()->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<Exits>().pendingCount(), 1, 20000);
        QTRY_VERIFY2(status().startsWith(QStringLiteral("1 salida pendiente · sin conexión con el servidor · ")),
                     qPrintable(status()));

        QVERIFY(m_fx.site().start());
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::SignedIn, 10000);
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<Exits>().pendingCount(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("sin salidas pendientes · servidor conectado · cámara: 3 vistas"),
                                  20000);
    }
};

QTEST_MAIN(TstServiceNotifier)
#include "tst_service_notifier.moc"
