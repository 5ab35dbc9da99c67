// The sign-in page against the real RTSP camera (GStreamer players), the simulated site and
// the camera's snapshot: what a refused video costs the camera, and that a corrected press
// signs in at once.

#include "screen_fixture.h"
#include "test_clock.h"
#include "views/main/principal.h"
#include "views/signin/login.h"
#include "views/signin/sign_in.h"
#include "widgets/page_stack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <atomic>

namespace {

const QString kUser = QStringLiteral("garita");
// The program's time runs this many times as fast as the machine's.
constexpr int kPace = 5;
const QString kPassword = QStringLiteral("cl@ve:buena");

// Connections the camera accepted, told on its own thread.
std::atomic_int g_connections{0};
std::atomic_int g_clients{0};

} // namespace

class TstSignInCamera : public QObject
{
    Q_OBJECT

private:
    ScreenFixture m_fx;
    Login *m_login = nullptr;

    void fill(const QString &password)
    {
        m_login->field(Login::Ip)->setText(QStringLiteral("127.0.0.1"));
        m_login->field(Login::Port)->setText(QString::number(m_fx.camera().port()));
        m_login->field(Login::UserName)->setText(kUser);
        m_login->field(Login::Password)->setText(password);
        m_login->field(Login::RelayPort)->setText(QString::number(m_fx.snapshots().port()));
    }

    QString errorShown() const
    {
        QWidget *top = m_fx.stack()->top();
        if (!top || top->objectName() != QLatin1String("errorDialog"))
            return {};
        return top->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    }

private slots:
    void initTestCase()
    {
        PlayerRegistry::EngineFactory engines = gstreamerEngines();
        QVERIFY(engines);
        QVERIFY(m_fx.start({.cameraUser = kUser,
                            .cameraPassword = kPassword,
                            .rtspCamera = true,
                            .engines = engines,
                            .clock = std::make_shared<FastClock>(kPace),
                            .signedIn = false}));
        m_fx.camera().setClientsChanged([](int now) {
            const int before = g_clients.exchange(now);
            if (now > before)
                g_connections += now - before;
        });
    }

    void cleanupTestCase() { m_fx.camera().setClientsChanged({}); }

    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    // A refused video is decided and then left alone: with the error dialog up for 10 s of
    // the program's time the camera sees no more than the attempt's own few connections. Corrected, the next press
    // signs in; nothing of the refused stream decides it.
    void aRefusedPasswordThenTheRightOne()
    {
        m_login = new Login;
        m_fx.show(m_login, QSize(1280, 800));
        g_connections = 0;
        fill(QStringLiteral("equivocada"));
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorShown(), QStringLiteral("Credenciales incorrectas"), 30000);
        QTest::qWait(10000 / kPace);
        QVERIFY2(g_connections <= 3, qPrintable(QStringLiteral("%1 connections").arg(g_connections.load())));

        QStringList pushed;
        connect(m_fx.stack(), &PageStack::pushed, this, [&](QWidget *page) { pushed << page->objectName(); });
        QTest::mouseClick(m_fx.stack()->top()->findChild<QPushButton *>(QStringLiteral("alertOk")), Qt::LeftButton);
        fill(kPassword);
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Principal *>(m_fx.stack()->top()), 30000);
        QVERIFY2(!pushed.contains(QStringLiteral("errorDialog")), qPrintable(pushed.join(", ")));
    }

    // The real camera's refusal is told apart from a port where no video is.
    void videoFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("port"); // 0: the camera's; -1: the snapshots' HTTP port; else closed
        QTest::addColumn<QString>("said");
        QTest::newRow("password refused") << QStringLiteral("equivocada") << 0 << QStringLiteral("Credenciales incorrectas");
        QTest::newRow("nothing listens") << kPassword << 1 << QString();
        QTest::newRow("not a video port") << kPassword << -1 << QString();
    }

    void videoFailures()
    {
        QFETCH(QString, password);
        QFETCH(int, port);
        QFETCH(QString, said);
        m_login = new Login;
        m_fx.show(m_login, QSize(1280, 800));
        fill(password);
        if (port == 1) {
            QTcpServer closed; // a port just freed: nothing listens there
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        } else if (port == -1) {
            port = m_fx.snapshots().port();
        }
        if (port > 0) {
            m_login->field(Login::Port)->setText(QString::number(port));
            said = QStringLiteral("No se pudo ver el video de la cámara en 127.0.0.1:%1. Revise la IP y el puerto.").arg(port);
        }
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorShown(), said, 30000);
    }
};

QTEST_MAIN(TstSignInCamera)
#include "tst_sign_in_camera.moc"
