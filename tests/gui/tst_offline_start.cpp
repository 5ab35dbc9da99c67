// A booth that starts while its site server is away, against the real RTSP camera, the
// simulated camera's snapshot and the simulated site (stopped, or frozen), on a clock the tests
// move: the main screen on the list kept from before, exits kept meanwhile, a car registered
// without the list, and the sign-in that comes by itself once the server is back.

#include "main_screen_test.h"
#include "models/visitor.h"
#include "providers/exits.h"
#include "providers/login_provider.h"
#include "providers/visitors_list_provider.h"
#include "test_clock.h"
#include "test_site.h"
#include "views/journal/journal_page.h"
#include "views/main/header_bar.h"
#include "views/signin/login.h"
#include "views/visitors/unlisted_exit_dialog.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "widgets/button.h"
#include "widgets/notice.h"
#include "widgets/stateful_wrapper.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString kUser = QStringLiteral("sinservidor");
} // namespace

class TstOfflineStart : public MainScreenTest
{
    Q_OBJECT

private:
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();

    int exitsSentFor(qint64 id) const
    {
        int sent = 0;
        for (const RecordedRequest &request : m_fx.site().requests())
            sent += request.path == "Salida2" && !request.parts.isEmpty() && request.parts[0].body == QByteArray::number(id);
        return sent;
    }
    int logins() const
    {
        int count = 0;
        for (const RecordedRequest &request : m_fx.site().requests())
            count += request.path == "LgniC";
        return count;
    }
    QString headerLine() const { return m_page ? m_page->header()->listStatus()->text() : QString(); }
    QString errorShown() const
    {
        QWidget *top = m_fx.stack()->top();
        if (!top || top->objectName() != QLatin1String("errorDialog"))
            return {};
        return top->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    }

    // The sign-in page, the five settings, Enter: the main screen, whatever the server did.
    void signIn() { signInOnThePage(kUser); }

private slots:
    void initTestCase()
    {
        QVERIFY(startAtTheSignIn(kUser, m_clock));
    }

    void init() { m_fx.setUp(); }

    void cleanup()
    {
        if (m_fx.site().port() == 0)
            QVERIFY(m_fx.site().start());
        m_fx.site().setFault(SiteServer::Fault::None);
        tearDownWithTheCamera();
        m_page = nullptr;
    }

    // The server away at the start (its port closed, or it takes the connection and never
    // answers): the main screen on the list kept from before, and the header says so; an
    // exit pressed meanwhile is kept with its picture, and a car not on the list is kept
    // too. Once the server is back the booth signs in by itself at its pace, says so, shows
    // the list's time again and sends the waiting exit once.
    void theBoothStartsWithoutItsServer_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::newRow("connections refused") << false;
        QTest::newRow("frozen") << true;
    }

    void theBoothStartsWithoutItsServer()
    {
        QFETCH(bool, frozen);
        // An hour ago, or since midnight in the first hour of a day: a list of today is told
        // by its time alone.
        const QDateTime now = m_clock->currentDateTime();
        const QDateTime kept = std::max(now.addSecs(-3600), QDateTime(now.date(), QTime(0, 0)));
        keepAListFromEarlier(kept);
        if (frozen)
            m_fx.site().setFault(SiteServer::Fault::Silent);
        else
            m_fx.site().stop();
        signIn();
        QCOMPARE(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::Offline);
        QTRY_COMPARE(m_page->visitors()->model()->rowCount(), 3);
        QCOMPARE(headerLine(), QStringLiteral("Sin conexión con el servidor: lista de las %1. Las salidas se guardan en la "
                                              "caseta y se envían solas.")
                                   .arg(Utils::timeOfDay(kept)));
        QCOMPARE(m_page->header()->listStatus()->accessibleName(), headerLine());

        // An exit meanwhile: kept, with its picture, its row marked.
        VisitorRow *row = m_page->visitors()->list()->rowWidget(0);
        const qint64 waiting = row->visitorId();
        QTest::mouseClick(row->exitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<Exits>().pendingCount(), 1, 20000);
        QTRY_VERIFY(m_page->visitors()->list()->rowWidget(0)->pendingMark()->isVisible());
        QTRY_COMPARE(m_fx.stack()->depth(), 1);

        // A car not on the list, from the keyboard.
        QTest::keyClick(m_fx.window(), Qt::Key_F5);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("unlistedExitDialog"));
        auto *dialog = static_cast<UnlistedExitDialog *>(m_fx.stack()->top());
        QCOMPARE(QApplication::focusWidget(), dialog->plateField());
        QTest::keyClicks(dialog->plateField(), QStringLiteral("RWW-222-B"));
        QTest::keyClicks(dialog->descriptionField(), QStringLiteral("Camioneta blanca"));
        QTest::keyClick(dialog->descriptionField(), Qt::Key_Return);
        QTRY_COMPARE(m_page->visitors()->exitNotice()->text(), QStringLiteral("Salida sin lista guardada en la caseta: RWW-222-B"));
        m_fx.window()->grab().save(artefact(QStringLiteral("offline-start%1.png").arg(frozen ? "-frozen" : "")));

        // The server back: within the first step of the pace the booth is signed in, says so,
        // and the waiting exit goes once.
        m_fx.site().clearRequests();
        if (frozen)
            m_fx.site().setFault(SiteServer::Fault::None);
        else
            QVERIFY(m_fx.site().start());
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::SignedIn, 10000);
        QTRY_COMPARE(m_page->visitors()->exitNotice()->text(), QStringLiteral("Conectado con el servidor del sitio"));
        QTRY_VERIFY(headerLine().startsWith(QStringLiteral("Lista actualizada ")));
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<Exits>().pendingCount(), 0, 10000);
        QCOMPARE(exitsSentFor(waiting), 1);
        QVERIFY(!m_fx.site().exitPicture(waiting).isEmpty());
        QTRY_COMPARE(m_page->visitors()->model()->rowCount(), int(m_fx.site().visitors().size()));
        // The car not on the list went nowhere.
        for (const RecordedRequest &request : m_fx.site().requests())
            QVERIFY(request.path != "Salida2" || request.parts.value(0).body == QByteArray::number(waiting));
    }

    // No list kept: an empty list that says what to do, and the tries at their pace: 5 s,
    // 10 s, 30 s, then every minute; F1 tries at once.
    void withoutAKeptListTheListSaysWhatToDo()
    {
        m_fx.site().stop();
        signIn();
        QLabel *said = m_page->visitors()->noMatch();
        QTRY_VERIFY(said->isVisible());
        QCOMPARE(said->text(), QStringLiteral("Sin lista del servidor: registre las salidas con «Salida sin lista»."));
        QCOMPARE(said->accessibleName(), said->text());
        QCOMPARE(headerLine(), QStringLiteral("Sin conexión con el servidor. Las salidas se guardan en la caseta y se envían solas."));
        m_fx.window()->grab().save(artefact(QStringLiteral("offline-no-list.png")));
        // Tries at their pace: each one's end is where the next wait starts.
        const LoginProvider &login = SharedObjects::read<LoginProvider>();
        for (const int seconds : {5, 10, 30, 60, 60}) {
            const int before = login.tries();
            m_clock->advance(std::chrono::milliseconds(seconds * 1000 - 100));
            QTest::qWait(50);
            QCOMPARE(login.tries(), before);
            m_clock->advance(100ms);
            QTRY_COMPARE(login.tries(), before + 1);
        }
        // F1 tries at once.
        QVERIFY(m_fx.site().start());
        m_fx.site().clearRequests();
        key(Qt::Key_F1, QEvent::KeyPress);
        key(Qt::Key_F1, QEvent::KeyRelease);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::SignedIn, 10000);
        QCOMPARE(logins(), 1);
        QTRY_VERIFY(!said->isVisible());
    }

    // The server answers and refuses the booth's login key: at the start, the error dialog as
    // ever; later, while working without it, the tries stop and the header says why.
    void aRefusedLoginKeyIsTold()
    {
        const QByteArray refusal = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        m_fx.site().setRawReply(refusal, 1, "LgniC");
        auto *login = new Login;
        m_fx.show(login, QSize(1280, 800));
        login->field(Login::Ip)->setText(QStringLiteral("127.0.0.1"));
        login->field(Login::Port)->setText(QString::number(m_fx.camera().port()));
        login->field(Login::UserName)->setText(kUser);
        login->field(Login::Password)->setText(QStringLiteral("p@ss:w0rd"));
        login->field(Login::RelayPort)->setText(QString::number(m_fx.snapshots().port()));
        QTest::mouseClick(login->signInButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(errorShown(), QStringLiteral("Credenciales incorrectas"), 30000);
        QVERIFY(!qobject_cast<Principal *>(m_fx.stack()->top()));
        QTest::keyClick(m_fx.stack()->top(), Qt::Key_Escape);

        // Later: offline first, then a server that refuses.
        m_fx.site().stop();
        QTest::mouseClick(login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Principal *>(m_fx.stack()->top()), 30000);
        m_page = static_cast<Principal *>(m_fx.stack()->top());
        QVERIFY(m_fx.site().start());
        m_fx.site().setRawReply(refusal, 1, "LgniC");
        m_fx.site().clearRequests();
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::Refused, 10000);
        QCOMPARE(headerLine(), QStringLiteral("El servidor rechazó la sesión de esta caseta (código 401): revise la instalación."));
        m_clock->advance(300s);
        QTest::qWait(100);
        QCOMPARE(logins(), 1); // no more tries
    }

    // A server on its way back answers before it can sign anyone in (its proxy says 502, the
    // application 503): that refuses no key, and the booth goes on trying at its pace.
    void aServerStillStartingIsTriedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("proxy before its application") << 502;
        QTest::newRow("application starting") << 503;
    }

    void aServerStillStartingIsTriedAgain()
    {
        QFETCH(int, status);
        m_fx.site().stop();
        signIn();
        QVERIFY(m_fx.site().start());
        m_fx.site().setRawReply(QStringLiteral("HTTP/1.1 %1 No disponible\r\nContent-Length: 0\r\n\r\n").arg(status).toLatin1(), 1,
                                "LgniC");
        m_fx.site().clearRequests();
        LoginProvider &login = SharedObjects::read<LoginProvider>();
        const int before = login.tries();
        m_clock->advance(5s);
        QTRY_COMPARE(login.tries(), before + 1);
        QCOMPARE(login.state(), LoginProvider::State::Offline);
        QCOMPARE(headerLine(), QStringLiteral("Sin conexión con el servidor. Las salidas se guardan en la caseta y se envían solas."));
        m_clock->advance(10s);
        QTRY_COMPARE_WITH_TIMEOUT(login.state(), LoginProvider::State::SignedIn, 10000);
        QCOMPARE(logins(), 2);
    }

    // A car registered without the list whose plate a list fetched later holds for exactly one
    // visitor: SALIDAS offers that visitor; pressed, that visitor's exit goes once with the
    // car's picture, and the car's record names it.
    void aCarNotOnTheListIsMatchedLaterWhenTheGuardSaysSo()
    {
        m_fx.site().stop();
        signIn();
        // Nothing over the main screen, or F5 is rightly not for it.
        QCOMPARE(m_fx.stack()->top()->objectName(), m_page->objectName());
        QTest::keyClick(m_fx.window(), Qt::Key_F5);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("unlistedExitDialog"));
        auto *dialog = static_cast<UnlistedExitDialog *>(m_fx.stack()->top());
        dialog->plateField()->setText(QStringLiteral("JKL 4567")); // Roberto Sánchez Vidal's, written as seen
        dialog->destinationField()->setText(QStringLiteral("Calle Los Pinos 3"));
        QTest::keyClick(dialog->plateField(), Qt::Key_Return);
        QTRY_VERIFY(m_page->visitors()->exitNotice()->text().startsWith(QStringLiteral("Salida sin lista guardada en la caseta")));
        QVERIFY(m_fx.site().start());
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<LoginProvider>().state(), LoginProvider::State::SignedIn, 10000);
        QTRY_COMPARE(m_page->visitors()->model()->rowCount(), int(m_fx.site().visitors().size()));
        m_fx.site().clearRequests();

        QTest::keyClick(m_fx.window(), Qt::Key_F3);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("journalPage"));
        auto *page = static_cast<JournalPage *>(m_fx.stack()->top());
        QTRY_VERIFY(page->isComplete());
        auto *suggestion = page->findChild<Button *>(QStringLiteral("unlistedSuggestion"));
        QVERIFY(suggestion);
        QCOMPARE(suggestion->face()->accessibleName(),
                 QStringLiteral("¿Es Roberto Sánchez Vidal (Calle Los Pinos 3)? Registrar su salida"));
        m_fx.window()->grab().save(artefact(QStringLiteral("journal-unlisted-suggestion.png")));
        QCOMPARE(exitsSentFor(4717), 0); // never by itself
        suggestion->face()->setFocus();
        QTest::keyClick(suggestion->face(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(exitsSentFor(4717), 1, 10000);
        const auto records = awaitTask(m_fx.services().journal().since(m_clock->currentDateTime().addDays(-1)));
        const auto unlisted = std::find_if(records.cbegin(), records.cend(),
                                           [](const ExitJournal::Record &r) { return r.state == ExitJournal::State::WithoutList; });
        QVERIFY(unlisted != records.cend());
        QTRY_VERIFY(awaitTask(m_fx.services().journal().since(m_clock->currentDateTime().addDays(-1))).size() == 2);
        QCOMPARE(m_fx.site().exitPicture(4717), awaitTask(m_fx.services().journal().picture(unlisted->id)).value_or(QByteArray()));
        QTRY_VERIFY(!suggestion->isVisible());
    }
};

QTEST_MAIN(TstOfflineStart)
#include "tst_offline_start.moc"
