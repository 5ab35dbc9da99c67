// The sign-in page and its sequence, against the simulated site and camera snapshot, with a
// stand-in video engine: the orders of playback events cannot be forced from a real stream.

#include "screen_fixture.h"
#include "test_clock.h"
#include "camera/camera_engine.h"
#include "config/credential_store.h"
#include "config/deployment_settings.h"
#include "camera/camera_player.h"
#include "camera_snapshot_server.h"
#include "net/client_request.h"
#include "widgets/picture_service.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "test_site.h"
#include "views/main/principal.h"
#include "views/signin/login.h"
#include "views/signin/sign_in.h"
#include "widgets/alert_dialog.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("ingreso"); // its own credential store entry

// One log shared by the engines, kept outside them because each is handed over as a unique_ptr and
// the test keeps no handle to it. Entries stay in call order and carry the engine's name, as in
// "engine0 play", so a test can count calls per engine.
struct Calls
{
    QStringList list;
};
Calls g_calls;
// Set by a test: the engine's next open throws this, as a broken engine or library might.
std::function<void()> g_openThrows;

// Records what the player asks of its engine and does nothing else: it ignores the address and
// reports no event by itself. Playback happens only when a test pushes states or errors through
// signInSink().
class FakeEngine : public CameraEngine
{
public:
    explicit FakeEngine(QString name) : m_name(std::move(name)) {}
    void open(const QString &) override
    {
        // Logged before the throw below, so an open that fails still counts as an open.
        g_calls.list << m_name + " open";
        // The exchange empties the global before the call, so the throw hits one open and the next
        // goes through, even though raise() never returns normally.
        if (auto raise = std::exchange(g_openThrows, nullptr))
            raise();
    }
    void play() override { g_calls.list << m_name + " play"; }
    void stop() override { g_calls.list << m_name + " stop"; }

private:
    QString m_name;
};

} // namespace

// Drives the sign-in page through its whole sequence: field checks, saved settings, video, camera
// snapshot, site login, main screen. A typical test calls showLogin() and fill(), presses the
// button, waits until the player exists, then pushes two playback states through signInSink() and
// polls errorShown() or the top of the page stack. The fixture is started once in initTestCase(),
// while init() resets it with the call log, the pending throw and the engine numbering, so engine0
// is the first engine of each test.
class TstSignIn : public QObject
{
    Q_OBJECT

private:
    ScreenFixture m_fx;
    Login *m_login = nullptr;
    // Numbers the engines as the factory makes them. A second engine within a test would log as
    // engine1, which is how the tests tell a reused engine from a new one.
    int m_engines = 0;

    void showLogin()
    {
        m_login = new Login;
        m_fx.show(m_login, QSize(1000, 800));
    }

    // Fills the five fields with values that pass validation, so a test can then spoil just the
    // one it is about. Tests that get as far as the snapshot pass the simulated camera's port as
    // relay port; a fixed 80 is enough where the press must be refused earlier.
    void fill(const QString &relayPort, const QString &password = QStringLiteral("pw"))
    {
        m_login->field(Login::Ip)->setText(QStringLiteral("127.0.0.1"));
        m_login->field(Login::Port)->setText(QStringLiteral("554"));
        m_login->field(Login::UserName)->setText(kUser);
        m_login->field(Login::Password)->setText(password);
        m_login->field(Login::RelayPort)->setText(relayPort);
    }

    // The player is null until an attempt has got as far as the video, so wait for player(), or
    // for a logged open, before calling this.
    CameraEngineSink *signInSink() const { return m_login->signIn()->player()->sinkForTesting(); }

    // Gives an empty string while anything other than the error dialog is on top, so it can be
    // polled with QTRY_ macros while the wait dialog is still up.
    QString errorShown() const
    {
        if (m_fx.stack()->top()->objectName() != QLatin1String("errorDialog"))
            return {};
        return m_fx.stack()->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    }

    // Lists the site's requests as method, space, path, for example "GET vst2"; the paths have no
    // leading slash, and expected strings must match that.
    QStringList siteRequests() const
    {
        QStringList paths;
        for (const RecordedRequest &r : m_fx.site().requests())
            paths << QString::fromUtf8(r.method + ' ' + r.path);
        return paths;
    }

private slots:
    void initTestCase()
    {
        // A stand-in engine: the orders of playback events cannot be forced from a real stream.
        QVERIFY(m_fx.start({.cameraUser = kUser,
                            .engines = [this](const PlayerOptions &, QSize, CameraEngineSink *, FrameBuffer *) {
                                return std::make_unique<FakeEngine>(QStringLiteral("engine%1").arg(m_engines++));
                            },
                            .signedIn = false}));
    }

    void init()
    {
        m_fx.setUp();
        g_calls.list.clear();
        // A test that ends before its engine opens would otherwise leave its throw to the next
        // one.
        g_openThrows = nullptr;
        m_engines = 0;
    }

    void cleanup() { m_fx.tearDown(); }

    void thePage()
    {
        showLogin();
        QCOMPARE(m_login->findChild<QLabel *>(QStringLiteral("loginTitle"))->text(),
                 QStringLiteral("Iniciar sesion ") + QDir::currentPath());
        const QStringList names = {"textIp", "textPort", "textUserName", "textPassword", "textPuertoRelay"};
        const QStringList labels = {"IP", "Puerto", "Usuario", "Contraseña", "Puerto Relay"};
        // The loop casts 0 to 4 to Login::Field, so the two lists above must keep the order of
        // that enum. A field added or moved there has to be added or moved here too.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_login->field(Login::Field(i))->objectName(), names[i]);
            QCOMPARE(m_login->field(Login::Field(i))->accessibleName(), labels[i]);
            QCOMPARE(m_login->field(Login::Field(i))->text(), QString());
            QCOMPARE(m_login->field(Login::Field(i))->parentWidget()->width(), 250);
            QVERIFY(!m_login->fieldError(Login::Field(i))->isVisible());
        }
        QCOMPARE(m_login->eyeButton()->accessibleName(), QStringLiteral("Mostrar contraseña"));
        QCOMPARE(m_login->signInButton()->accessibleName(), QStringLiteral("Iniciar sesion"));
        QDir artifacts(buildDir() + QStringLiteral("/artifacts"));
        artifacts.mkpath(QStringLiteral("."));
        fill(QStringLiteral("80"), QStringLiteral("secreto"));
        // With the relay port empty the press ends in that field's message and not in a sign-in,
        // so the saved picture shows filled fields and an error together.
        m_login->field(Login::RelayPort)->clear();
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        m_fx.window()->grab().save(artifacts.filePath(QStringLiteral("sign-in.png")));
    }

    void validation_data()
    {
        // Each entry is a field to spoil: a plain number clears it, a negative one fills it with
        // blanks. Field 0 has no negative, so the blanks case cannot be written for the IP.
        QTest::addColumn<QList<int>>("empty");
        QTest::addColumn<int>("focused");
        QTest::newRow("relay port empty") << QList<int>{Login::RelayPort} << int(Login::RelayPort);
        QTest::newRow("user and relay port empty") << QList<int>{Login::UserName, Login::RelayPort} << int(Login::UserName);
        QTest::newRow("all empty") << QList<int>{0, 1, 2, 3, 4} << int(Login::Ip);
        // With the password fourth in the order thePage() checks, this entry is -3: validation()
        // puts three spaces in field 3 and expects field 3 alone to fail.
        QTest::newRow("blanks only") << QList<int>{-Login::Password} << int(Login::Password);
    }

    // Starts from a fully valid page and spoils the listed fields, so a message under any other
    // field is an error too. The press must show every failing field at once, yet move the focus
    // to a single one.
    void validation()
    {
        QFETCH(QList<int>, empty);
        QFETCH(int, focused);
        showLogin();
        fill(QStringLiteral("80"));
        QList<int> failing;
        for (const int field : empty) {
            if (field < 0 || (field == 0 && empty.size() == 1 && false)) {
                m_login->field(Login::Field(-field))->setText(QStringLiteral("   "));
                failing << -field;
            } else {
                m_login->field(Login::Field(field))->clear();
                failing << field;
            }
        }
        // Not while typing: only the press validates.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!m_login->fieldError(Login::Field(i))->isVisible());
        QTest::keyClick(m_login->field(Login::Ip), Qt::Key_Return); // Enter in a field presses the button
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_login->fieldError(Login::Field(i))->isVisible(), failing.contains(i));
        for (const int field : failing)
            QCOMPARE(m_login->fieldError(Login::Field(field))->text(), QStringLiteral("Completa este campo"));
        // The focus goes to the first failing field in page order: with user and relay port both
        // empty, it is the user.
        QCOMPARE(QApplication::focusWidget(), m_login->field(Login::Field(focused)));
        // The settings are written to the working directory once a press is accepted, so a missing
        // file shows that the press stopped at validation.
        QVERIFY(!QFile::exists(QStringLiteral("config.json")));
        QVERIFY(!m_login->signIn()->player()); // no stream opened
        QCOMPARE(m_fx.stack()->depth(), 1);
    }

    // A typo never reaches a peer: a host with a port, a scheme or a path, or a port out of
    // range, is said under its field and nothing is saved or opened.
    void typosAreRefusedBeforeAnythingStarts_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        QTest::newRow("IP with a port") << int(Login::Ip) << "127.0.0.1:80" << "IP no válida";
        QTest::newRow("IP with a scheme") << int(Login::Ip) << "rtsp://127.0.0.1" << "IP no válida";
        QTest::newRow("port 0") << int(Login::Port) << "0" << "Puerto no válido (1-65535)";
        QTest::newRow("relay port 65536") << int(Login::RelayPort) << "65536" << "Puerto no válido (1-65535)";
    }

    void typosAreRefusedBeforeAnythingStarts()
    {
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(QString, says);
        showLogin();
        // The relay port is a real one here, so the value set on the next line is the only reason
        // to refuse the press.
        fill(QString::number(m_fx.snapshots().port()));
        m_login->field(Login::Field(field))->setText(value);
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QVERIFY(m_login->fieldError(Login::Field(field))->isVisible());
        // Only the beginning is compared, which leaves the message free to go on with advice after
        // it.
        QVERIFY2(m_login->fieldError(Login::Field(field))->text().startsWith(says),
                 qPrintable(m_login->fieldError(Login::Field(field))->text()));
        QCOMPARE(QApplication::focusWidget(), m_login->field(Login::Field(field)));
        // Read whole: no wider than the field, and as tall as its lines need.
        QLabel *error = m_login->fieldError(Login::Field(field));
        QVERIFY(error->width() <= m_login->field(Login::Field(field))->parentWidget()->width());
        // Polled because the wrapped label gets its final height from the layout, which may run
        // after the message is set.
        QTRY_VERIFY(error->height() >= error->heightForWidth(error->width()));
        if (field == Login::Ip) {
            QDir artifacts(buildDir() + QStringLiteral("/artifacts"));
            artifacts.mkpath(QStringLiteral("."));
            m_fx.window()->grab().save(artifacts.filePath(QStringLiteral("sign-in-typo.png")));
        }
        QVERIFY(!QFile::exists(QStringLiteral("config.json")));
        QVERIFY(!m_login->signIn()->player());
        QCOMPARE(m_fx.stack()->depth(), 1);
    }

    void inputFilters_data()
    {
        QTest::addColumn<int>("field");
        // Typed text arrives as key events and pasted text through insert(), so the two columns
        // exercise both ways in. They are applied in that order to one field: "ad" typed and
        // "m\nin" pasted must leave "admin".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("port: no letters") << int(Login::Port) << "5a5b4" << "" << "554";
        QTest::newRow("port: a pasted line feed goes") << int(Login::Port) << "" << "8080\n" << "8080";
        QTest::newRow("relay port") << int(Login::RelayPort) << "x8y0" << "\n" << "80";
        QTest::newRow("ip: line feed goes") << int(Login::Ip) << "" << "10.0.\n0.5" << "10.0.0.5";
        QTest::newRow("user: line feed goes") << int(Login::UserName) << "ad" << "m\nin" << "admin";
        QTest::newRow("user: carriage return goes") << int(Login::UserName) << "ad" << "m\r\nin\r" << "admin";
        QTest::newRow("password takes anything") << int(Login::Password) << "a b" << "c\td" << "a bc\td";
    }

    void inputFilters()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        showLogin();
        QLineEdit *edit = m_login->field(Login::Field(field));
        QTest::keyClicks(edit, typed);
        // insert() puts the text at the cursor, which stands after what was just typed, so the
        // pasted part follows the typed part in the result.
        edit->insert(pasted);
        QCOMPARE(edit->text(), kept);
    }

    void eyeButton()
    {
        showLogin();
        QLineEdit *password = m_login->field(Login::Password);
        QVERIFY(m_login->passwordHidden());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Icons have no comparison of their own, so the drawn pixels are compared. The same image
        // is expected again once the password is hidden.
        const QImage open = m_login->eyeButton()->icon().pixmap(24).toImage();
        QTest::mouseClick(m_login->eyeButton(), Qt::LeftButton);
        QVERIFY(!m_login->passwordHidden());
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QVERIFY(m_login->eyeButton()->icon().pixmap(24).toImage() != open); // crossed out
        // A screen reader hears the state, and the name says what the next press does.
        QVERIFY(m_login->eyeButton()->isCheckable());
        QVERIFY(m_login->eyeButton()->isChecked());
        QCOMPARE(m_login->eyeButton()->accessibleName(), QStringLiteral("Ocultar contraseña"));
        m_login->eyeButton()->setFocus();
        // Space presses the focused button, so the way back is tested by keyboard while the way
        // out was tested by mouse.
        QTest::keyClick(m_login->eyeButton(), Qt::Key_Space);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(m_login->eyeButton()->icon().pixmap(24).toImage(), open);
        QVERIFY(!m_login->eyeButton()->isChecked());
        QCOMPARE(m_login->eyeButton()->accessibleName(), QStringLiteral("Mostrar contraseña"));
    }

    // The page takes the keyboard when it comes: the first keys typed go to the IP field.
    void theFirstKeysGoToTheFirstField()
    {
        showLogin();
        // Polled, since the focus may arrive only after the window has been shown and activated.
        QTRY_COMPARE(QApplication::focusWidget(), m_login->field(Login::Ip));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10.0.0.5"));
        QCOMPARE(m_login->field(Login::Ip)->text(), QStringLiteral("10.0.0.5"));
    }

    // The two playback events after the open decide, by the second.
    void playbackOrders_data()
    {
        // True stands for Playing and false for Stopped. The last value decides: true moves on to
        // the snapshot test, which fails in these rows with the relay message; false gives a video
        // message.
        QTest::addColumn<QList<bool>>("events");
        QTest::addColumn<int>("cause"); // of an error before the second event; -1: none
        // Expected play() calls on engine0: one in the rows that contain a Stopped event, none
        // when both events are Playing.
        QTest::addColumn<int>("plays");
        QTest::addColumn<QString>("said");
        const QString relay = QStringLiteral("Puerto relay incorrecto");
        const QString unexplained = QStringLiteral("No se pudo ver el video de la cámara en 127.0.0.1:554. Revise la "
                                                   "IP, el puerto, el usuario y la contraseña.");
        using Cause = CameraEngineSink::Cause;
        QTest::newRow("not playing, playing") << QList<bool>{false, true} << -1 << 1 << relay;
        QTest::newRow("playing, not playing") << QList<bool>{true, false} << -1 << 1 << unexplained;
        QTest::newRow("playing, playing") << QList<bool>{true, true} << -1 << 0 << relay;
        // The password refused is the one fault of credentials; another failure names where
        // the video was looked for.
        QTest::newRow("refused") << QList<bool>{true, false} << int(Cause::Refused) << 1
                                 << QStringLiteral("Credenciales incorrectas");
        QTest::newRow("other failure") << QList<bool>{true, false} << int(Cause::Other) << 1
                                       << QStringLiteral("No se pudo ver el video de la cámara en 127.0.0.1:554. "
                                                         "Revise la IP y el puerto.");
        QTest::newRow("failure not told") << QList<bool>{true, false} << int(Cause::Unknown) << 1 << unexplained;
    }

    void playbackOrders()
    {
        QFETCH(QList<bool>, events);
        QFETCH(int, cause);
        QFETCH(int, plays);
        QFETCH(QString, said);
        // The snapshot is requested only if the second event says Playing; after a second Stopped
        // the camera's request count must not move.
        const bool snapshotTested = events.last();
        m_fx.snapshots().setMode(CameraSnapshotServer::Mode::RealmNotFirst); // snapshot refused: the server stays out
        showLogin();
        fill(QString::number(m_fx.snapshots().port()));
        // Taken before the press, because the check at the end is whether the count rose, not what
        // it is.
        const int snapshots = m_fx.snapshots().requestCount();
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        // The player appears some time after the press returns, so it has to be waited for before
        // any event can be sent.
        QTRY_VERIFY(m_login->signIn()->player());
        QCOMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("waitDialog"));
        QCOMPARE(qobject_cast<WaitDialog *>(m_fx.stack()->top())->message(), QStringLiteral("Iniciando sesión..."));
        signInSink()->engineState(events.first() ? CameraEngineSink::State::Playing : CameraEngineSink::State::Stopped);
        // Sent between the two states because the cause has to be known when the second one
        // decides. It is not counted as a playback event itself: the rows with an error still need
        // both states.
        if (cause >= 0)
            signInSink()->engineError(QStringLiteral("e"), CameraEngineSink::Cause(cause));
        signInSink()->engineState(events.last() ? CameraEngineSink::State::Playing : CameraEngineSink::State::Stopped);
        QTRY_COMPARE(errorShown(), said);
        // Two pages are the sign-in page and the error dialog; a wait dialog left behind would
        // make three.
        QCOMPARE(m_fx.stack()->depth(), 2); // the wait dialog went, the error stays
        QCOMPARE(g_calls.list.count(QStringLiteral("engine0 play")), plays);
        QCOMPARE(m_fx.snapshots().requestCount() > snapshots, snapshotTested);
        QVERIFY(siteRequests().isEmpty()); // the site server was not asked
        m_fx.snapshots().setMode(CameraSnapshotServer::Mode::Digest);
    }

    void oneEventStartsNothingAndTheWaitIsBounded()
    {
        ManualClock clock;
        // Puts the manual clock in force for this test. It is declared after the clock, so it is
        // destroyed first and never refers to a clock already gone.
        const Clock::Registration liveClock(clock);
        showLogin();
        fill(QString::number(m_fx.snapshots().port()));
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(m_login->signIn()->player());
        signInSink()->engineState(CameraEngineSink::State::Playing);
        QTest::qWait(50);
        // Stops one millisecond short of the limit, and the later 1 ms step reaches it exactly.
        // The real waits around it let the event loop run, so a timeout that fired too early would
        // show.
        clock.advance(SignIn::kVideoAnswerLimit - 1ms);
        QTest::qWait(50);
        QCOMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("waitDialog")); // one event: nothing yet
        clock.advance(1ms);
        QTRY_VERIFY(errorShown().startsWith(QStringLiteral("El video de la cámara no respondió")));
        QCOMPARE(m_fx.stack()->depth(), 2);
        // Late events, with no attempt waiting, neither close pages nor show anything.
        signInSink()->engineState(CameraEngineSink::State::Playing);
        signInSink()->engineState(CameraEngineSink::State::Stopped);
        // There is nothing to wait for when nothing should happen, so a fixed pause gives a wrong
        // reaction time to appear before the depth is checked.
        QTest::qWait(100);
        QCOMPARE(m_fx.stack()->depth(), 2);
    }

    // Whatever breaks an attempt once its wait dialog is up, the dialog goes, the operator
    // is told, and the page takes the next press.
    void anUnexpectedFailureLeavesThePageUsable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("std::exception") << 0;
        QTest::newRow("an exception of no standard type") << 1;
    }

    void anUnexpectedFailureLeavesThePageUsable()
    {
        QFETCH(int, kind);
        showLogin();
        fill(QString::number(m_fx.snapshots().port()));
        // Thrown from inside the engine's open(), after the wait dialog is up. The int is there
        // because a handler for std::exception alone would let it through.
        g_openThrows = [kind] {
            if (kind == 0)
                throw std::runtime_error("engine broke");
            throw 7;
        };
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(errorShown().startsWith(QStringLiteral("No se pudo iniciar sesión")));
        QCOMPARE(m_fx.stack()->depth(), 2); // no wait dialog under the error
        QTest::mouseClick(m_fx.stack()->top()->findChild<QPushButton *>(QStringLiteral("alertOk")), Qt::LeftButton);
        QCOMPARE(m_fx.stack()->depth(), 1);

        // The next press is a whole new attempt.
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        // The first open was logged before it threw, so the second attempt makes two. Both carry
        // the name engine0: the engine is opened again, not replaced by an engine1.
        QTRY_COMPARE(g_calls.list.count(QStringLiteral("engine0 open")), 2);
        QCOMPARE(qobject_cast<WaitDialog *>(m_fx.stack()->top())->message(), QStringLiteral("Iniciando sesión..."));
        // Opening counts as the first, not playing, event and Playing as the second, the order in
        // which the video test succeeds.
        signInSink()->engineState(CameraEngineSink::State::Opening);
        signInSink()->engineState(CameraEngineSink::State::Playing);
        QTRY_VERIFY(qobject_cast<Principal *>(m_fx.stack()->top()));
    }

    // Settings that cannot be read back after the video test (a store locked meanwhile, a
    // file gone) are said as they are, not as credentials the site refused.
    void settingsThatCannotBeReadBackAreSaid()
    {
        showLogin();
        fill(QString::number(m_fx.snapshots().port()));
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(m_login->signIn()->player());
        // remove() returns false if there is no such file, so this also checks that the settings
        // were saved before the player came up. Removing it at this point leaves the video test
        // untouched and breaks only the later read.
        QVERIFY(QFile::remove(QStringLiteral("config.json")));
        signInSink()->engineState(CameraEngineSink::State::Opening);
        signInSink()->engineState(CameraEngineSink::State::Playing);
        QTRY_VERIFY2(errorShown().startsWith(QStringLiteral("No se pudieron leer los ajustes del sitio, así que no se "
                                                             "inició sesión. No existe config.json")),
                     qPrintable(errorShown()));
        QVERIFY(siteRequests().isEmpty()); // the site server was not asked
    }

    void serverRefusals_data()
    {
        // The two negative numbers are codes of this test, not SiteServer faults; serverRefusals()
        // turns each into its own setup.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("said");
        const QString refused = QStringLiteral("Credenciales incorrectas");
        // (No answer is not a refusal: the booth starts without its server, tst_offline_start.)
        QTest::newRow("401") << -1 << refused;
        QTest::newRow("200 without a token") << -2 << refused;
    }

    void serverRefusals()
    {
        QFETCH(int, fault);
        QFETCH(QString, said);
        showLogin();
        fill(QString::number(m_fx.snapshots().port()));
        // Optional so that the replaced keys exist only in the row that needs them, and declared
        // at function level so that they stay in force until the login request has been made and
        // answered.
        std::optional<Live<DeploymentSettings>> wrongLoginKey; // the installation's, while it lives
        if (fault == -1) {
            // The API key stays the site's own and only the login key differs, so the refusal can
            // come from nothing else.
            wrongLoginKey.emplace();
            (*wrongLoginKey)->useKeys(m_fx.site().settings().apiKey, testKey(QLatin1Char('X'), 100));
        } else if (fault == -2) {
            // A well-formed reply with status 200 and an empty JSON object, two bytes as its
            // Content-Length says: the token is all that is missing.
            m_fx.site().setRawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", 1);
        } else {
            m_fx.site().setFault(SiteServer::Fault(fault));
        }
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(m_login->signIn()->player());
        signInSink()->engineState(CameraEngineSink::State::Opening);
        signInSink()->engineState(CameraEngineSink::State::Playing);
        QTRY_COMPARE(errorShown(), said);
        QCOMPARE(ClientRequest::instance().token(), QString());
        // Shows that the login request did reach the site, so the message comes from its answer
        // and not from the video, whose refusal uses the same words.
        QVERIFY(siteRequests().contains(QStringLiteral("POST LgniC")));
    }

    void successGivesTheMainScreen()
    {
        showLogin();
        fill(QString::number(m_fx.snapshots().port()));
        QTest::mouseClick(m_login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(m_login->signIn()->player());
        CameraPlayer *signInPlayer = m_login->signIn()->player();
        // The page is destroyed once the main screen replaces it, which leaves m_login dangling.
        // This pointer turns null by itself, and nothing below touches m_login again.
        QPointer<Login> login(m_login);
        signInSink()->engineState(CameraEngineSink::State::Opening);
        signInSink()->engineState(CameraEngineSink::State::Playing);
        QTRY_VERIFY(qobject_cast<Principal *>(m_fx.stack()->top()));
        QCOMPARE(m_fx.stack()->depth(), 1); // only the main page: no way back
        // Polled because the page may be deleted only after the main screen is already on top.
        QTRY_VERIFY(!login);
        // The sign-in's settings were saved; the token is in the next request.
        QCOMPARE(SharedObjects::read<ConfigProvider>().configValue(QStringLiteral("portRelay")), QString::number(m_fx.snapshots().port()));
        const QString token = ClientRequest::instance().token();
        // Checked first because an empty token would make the header comparison below meaningless.
        QVERIFY(!token.isEmpty());
        QTRY_VERIFY(siteRequests().contains(QStringLiteral("GET vst2")));
        for (const RecordedRequest &r : m_fx.site().requests()) {
            if (r.path == "vst2")
                QCOMPARE(r.headers.value("token"), token.toUtf8());
        }
        // The sign-in player stopped; the main screen's player 1 has its id now.
        QVERIFY(g_calls.list.contains(QStringLiteral("engine0 stop")));
        // The old player is compared by address only and never dereferenced, as it may no longer
        // exist.
        QVERIFY(CameraPlayer::registered(1) != signInPlayer);
        // A digest exchange takes two requests, the challenge and the authenticated one, so an odd
        // count would mean a snapshot left halfway.
        QCOMPARE(m_fx.snapshots().requestCount() % 2, 0);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class, for the test to link.
QTEST_MAIN(TstSignIn)
#include "tst_sign_in.moc"
