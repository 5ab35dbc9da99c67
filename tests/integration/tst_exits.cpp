// The exits from the press to their end, against the simulated site and camera, the real
// credential store, a journal on a real disk and a real widget tree for the dialogs: what is
// sent, what is kept, what is sent again and when, and what the guard is told.

#include "camera_snapshot_server.h"
#include "net/client_request.h"
#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "test_clock.h"
#include "test_site.h"
#include "widgets/action_runner.h"
#include "widgets/page_stack.h"

#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class TstExits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_tmp;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<CameraSnapshotServer> m_camera;
    std::unique_ptr<ScopedWorkDir> m_work;
    std::unique_ptr<QWidget> m_window;
    PageStack *m_stack = nullptr;
    QWidget *m_home = nullptr;

    static Exits &exits() { return SharedObjects::read<Exits>(); }
    static VisitorsListProvider &visitors() { return SharedObjects::read<VisitorsListProvider>(); }

    void saveConfig(quint16 relayPort)
    {
        ConfigProvider config;
        awaitTask(config.setObjConfig(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("p@ss:w0rd"),
                                      QStringLiteral("554"), QString::number(relayPort)));
    }
    // How many times the exit of `id` was sent to the site.
    int exitsSentFor(qint64 id) const
    {
        int sent = 0;
        for (const RecordedRequest &request : m_site->requests()) {
            if (request.method == "POST" && request.path == "Salida2" && !request.parts.isEmpty()
                && request.parts[0].body == QByteArray::number(id))
                ++sent;
        }
        return sent;
    }
    int listFetches() const
    {
        return int(std::count_if(m_site->requests().cbegin(), m_site->requests().cend(),
                                 [](const RecordedRequest &r) { return r.path == "vst2"; }));
    }
    QList<ExitJournal::Record> journalled()
    {
        return awaitTask(m_services->journal().since(QDateTime::currentDateTime().addDays(-1)));
    }
    std::optional<ExitJournal::Record> journalledFor(qint64 id)
    {
        for (const ExitJournal::Record &record : journalled()) {
            if (record.exit.visitorId == id)
                return record;
        }
        return std::nullopt;
    }
    bool inside(qint64 id) const
    {
        const auto &all = *SharedObjects::read<VisitorsListProvider>().allVisitors();
        return std::any_of(all.cbegin(), all.cend(), [id](const Visitor &v) { return v.id == id; });
    }
    QString dialogText() const
    {
        if (m_stack->top()->objectName() != QStringLiteral("errorDialog"))
            return {};
        return m_stack->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    }
    // A journal that cannot be made: its directory is a file.
    static QString unusableJournal() { return QStringLiteral("/dev/null/salidas.sqlite"); }

    // Services made anew from `options` (the simulated site's, as given), pointed at the
    // site and, unless told otherwise, signed in.
    void useServices(Services::Options options, bool signedIn = true)
    {
        m_services.reset();
        m_services = std::make_unique<Services>(std::move(options));
        ClientRequest::instance().setCurrentServer(QStringLiteral("127.0.0.1"));
        if (signedIn) {
            ClientRequest::instance().setAuthToken(m_site->issueToken());
            // The list the guard presses from.
            QCOMPARE(awaitTask(visitors().getVisitors(nullptr)).statusCode, 200);
        }
    }
    // Services whose site answers within `replyMs`: an exit left unanswered is kept soon.
    Services::Options quickServices(std::shared_ptr<Clock> clock = nullptr, int replyMs = 1500)
    {
        return siteServices(*m_site, {.clock = std::move(clock),
                                      .limits = {.api = {5000ms, std::chrono::milliseconds(replyMs)}}});
    }
    // The exits of these visitors pressed while the site reads them and says nothing: kept.
    void keepExitsOf(std::initializer_list<qint64> ids)
    {
        m_site->setFault(SiteServer::Fault::Silent);
        for (const qint64 id : ids)
            awaitTask(exits().registerExit(m_home, id));
        m_site->setFault(SiteServer::Fault::None);
        QCOMPARE(exits().pendingCount(), int(ids.size()));
        m_site->clearRequests();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Exits::Tell>();
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        m_site = startTestSite(m_dir.path());
        QVERIFY(m_site);
        m_camera = std::make_unique<CameraSnapshotServer>(QStringLiteral("admin"), QStringLiteral("p@ss:w0rd"));
        QVERIFY(m_camera->start(0));
    }

    void init()
    {
        m_work = std::make_unique<ScopedWorkDir>();
        saveConfig(m_camera->port());
        m_site->setFault(SiteServer::Fault::None);
        m_site->setRawReply({}, 0);
        m_site->releaseExits();
        m_site->setRenewal(SiteServer::Renewal::Grant);
        m_site->setVisitors(SiteSim::seedVisitors());
        useServices(siteServices(*m_site));
        m_site->clearRequests();

        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_stack = new PageStack(m_window.get());
        m_stack->resize(900, 700);
        m_home = new QWidget;
        m_home->setObjectName(QStringLiteral("home"));
        m_stack->push(m_home);
        m_window->show();
    }

    void cleanup()
    {
        m_window.reset();
        m_services.reset();
        m_work.reset();
    }

    void anExitWithAPictureSendsTheCamerasBytes()
    {
        QSignalSpy told(&exits(), &Exits::told);
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4712));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(m_stack->depth(), 1);
        const RecordedRequest sent = m_site->requests().last();
        QCOMPARE(sent.path, QByteArray("Salida2"));
        QCOMPARE(sent.parts.size(), 2);
        QCOMPARE(sent.parts[0].name, QByteArray("I"));
        QCOMPARE(sent.parts[0].body, QByteArray("4712"));
        QCOMPARE(sent.parts[1].name, QByteArray("Im"));
        QCOMPARE(sent.parts[1].fileName, QByteArray("imagen.jpg"));
        QCOMPARE(sent.parts[1].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(sent.parts[1].body, m_camera->lastPicture());
        QCOMPARE(told.size(), 1);
        QCOMPARE(Exits::words(told.at(0).at(0).value<Exits::Tell>()), QStringLiteral("Salida registrada: José Martínez Peña"));
        // Settled at once: no copy of its picture is left behind.
        QVERIFY(!QFile::exists(Exits::exitPicturePath()));
        QTRY_COMPARE(journalledFor(4712).value_or(ExitJournal::Record{}).state, ExitJournal::State::Registered);
        // Its small picture is kept with it, for the list of the day's exits.
        QTRY_VERIFY(!journalledFor(4712).value_or(ExitJournal::Record{}).thumbnail.isEmpty());
    }

    // A site with several exits reads whose booth each car left by: in the record and in the
    // audit line, the one sent at once and the one sent again.
    void theBoothIsNamedInTheRecordAndTheAuditLine()
    {
        writeFile(QDir::current().filePath(QStringLiteral("deployment.json")), R"({"boothName": "Caseta Norte"})");
        m_services->deployment().loadFile();
        LogCapture log;
        QCOMPARE(awaitTask(exits().registerExit(m_home, 4712)).statusCode, 200);
        QTRY_COMPARE(journalledFor(4712).value_or(ExitJournal::Record{}).exit.booth, QStringLiteral("Caseta Norte"));
        const QStringList audit = log.lines().filter(QStringLiteral("Salida de la visita 4712: "));
        QCOMPARE(audit.size(), 1);
        QVERIFY2(audit.first().endsWith(QStringLiteral(" ms, caseta Caseta Norte")), qPrintable(audit.first()));
    }

    // The first exit after the site expires the token must not be lost: the form is sent
    // again once the token is renewed.
    void anExitAfterTheTokenExpiredIsRegistered()
    {
        m_site->expireTokens();
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4713));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(m_site->exitPicture(4713), m_camera->lastPicture());
        QVERIFY(ClientRequest::instance().isSignedIn());
    }

    void anExitWithTheCameraDownSendsTheIdOnly()
    {
        // A picture left by an earlier exit is never sent in this one's place.
        writeFile(Exits::exitPicturePath(), "old picture");
        saveConfig(1); // nothing listens there
        QSignalSpy told(&exits(), &Exits::told);
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4711));
        QCOMPARE(response.statusCode, 200);
        const RecordedRequest sent = m_site->requests().last();
        QCOMPARE(sent.parts.size(), 1);
        QCOMPARE(sent.parts[0].name, QByteArray("I"));
        QCOMPARE(sent.parts[0].body, QByteArray("4711"));
        QCOMPARE(told.at(0).at(0).value<Exits::Tell>().what, Exits::Told::RegisteredNoPicture);
    }

    // The copy of a waiting exit's picture in the temporary directory never writes through a
    // link planted there, and goes once its exit is settled.
    void thePictureCopyOfAWaitingExitIsItsOwnAndGoes()
    {
        useServices(quickServices());
        const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "keep me");
        QFile::remove(Exits::exitPicturePath());
        QVERIFY(QFile::link(victim, Exits::exitPicturePath()));
        keepExitsOf({4713});
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(Exits::exitPicturePath()).isSymLink());
        QCOMPARE(readFile(Exits::exitPicturePath()), m_camera->lastPicture());
        QTRY_COMPARE_WITH_TIMEOUT(exits().pendingCount(), 0, 15000);
        QVERIFY(!QFile::exists(Exits::exitPicturePath()));
    }

    void unreadableSettingsSendNothing()
    {
        QFile::remove(QStringLiteral("config.json"));
        // The operator's text goes to whoever runs the exit (the runner shows it).
        QString said;
        try {
            awaitTask(exits().registerExit(m_home, 4711));
        } catch (const OperatorError &error) {
            said = error.message();
        }
        QVERIFY2(said.startsWith(QStringLiteral("No se pudieron leer los ajustes del sitio")), qPrintable(said));
        QVERIFY(m_site->requests().isEmpty());
        QCOMPARE(m_stack->depth(), 1); // its wait dialog went with it
    }

    // An exit the site did not confirm is never silent: the guard would let the visitor go
    // believing it was recorded. "No se registró" only when the site answered so, or the
    // request never left and the booth could not keep it. One that got no answer is kept at
    // the booth and said so, instead of an error to act on.
    void anExitNotConfirmedIsToldToTheGuard_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says"); // the error dialog; empty: none, the exit is kept
        QTest::newRow("server error") << int(SiteServer::Fault::Status500) << true << 500
                                      << "La salida no se registró: el servidor respondió con el código 500";
        QTest::newRow("connection refused, kept") << -1 << true << 404 << "";
        QTest::newRow("dropped after reading the request, kept") << int(SiteServer::Fault::CloseConnection) << true
                                                                 << 404 << "";
        QTest::newRow("connection refused, no journal")
            << -1 << false << 404 << "La salida no se registró: no se pudo conectar";
        QTest::newRow("dropped after reading the request, no journal")
            << int(SiteServer::Fault::CloseConnection) << false << 404 << "No se pudo confirmar la salida";
    }

    void anExitNotConfirmedIsToldToTheGuard()
    {
        QFETCH(int, fault);
        QFETCH(bool, journal);
        QFETCH(int, status);
        QFETCH(QString, says);
        Services::Options options = siteServices(*m_site);
        if (!journal)
            options.journalPath = unusableJournal();
        if (fault < 0)
            options.serverPort = freePort(); // nothing listens at the site's address any more
        else
            m_site->setFault(SiteServer::Fault(fault));
        if (!journal)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        useServices(options, false);
        QSignalSpy told(&exits(), &Exits::told);
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4711));
        QCOMPARE(response.statusCode, status);
        if (says.isEmpty()) {
            QCOMPARE(m_stack->depth(), 1);
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.at(0).at(0).value<Exits::Tell>().what, Exits::Told::Kept);
            QCOMPARE(exits().pendingCount(), 1);
            QVERIFY(exits().pendingSince(4711).has_value());
        } else {
            QCOMPARE(m_stack->depth(), 2);
            QVERIFY2(dialogText().startsWith(says), qPrintable(dialogText()));
            QCOMPARE(exits().pendingCount(), 0);
        }
        if (journal) {
            // Every exit pressed is in the journal, with its attempt, whatever came of it.
            QTRY_COMPARE(journalled().value(0).attempts.size(), 1);
            const ExitJournal::Record record = journalled().value(0);
            QCOMPARE(record.exit.visitorId, 4711);
            QVERIFY(record.hasPicture);
            QCOMPARE(awaitTask(m_services->journal().picture(record.id)), std::optional(m_camera->lastPicture()));
            QCOMPARE(record.state, says.isEmpty() ? ExitJournal::State::Pending : ExitJournal::State::Refused);
        }
    }

    // The site took the exit, the connection dropped before its answer, the client sent it
    // again by itself and the site, which has it, answered 404. The list says so: the guard
    // reads that it is registered, not that it failed. A visitor the site still lists is
    // refused as it said.
    void aRefusalIsCheckedAgainstTheListBeforeItIsTold_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken, then answered 404 to the send again") << true;
        QTest::newRow("refused, still inside") << false;
    }

    void aRefusalIsCheckedAgainstTheListBeforeItIsTold()
    {
        QFETCH(bool, taken);
        if (taken)
            m_site->dropAnswerOf(4711);
        else
            m_site->refuseExitsOf(4711, 409);
        QSignalSpy told(&exits(), &Exits::told);
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4711));
        QCOMPARE(response.statusCode, taken ? 404 : 409);
        if (taken) {
            QCOMPARE(exitsSentFor(4711), 2); // the client's own second send
            QCOMPARE(m_stack->depth(), 1);
            QCOMPARE(told.size(), 1);
            const Exits::Tell tell = told.at(0).at(0).value<Exits::Tell>();
            QCOMPARE(tell.what, Exits::Told::SeenInList);
            QVERIFY2(Exits::words(tell).startsWith(QStringLiteral("Salida registrada: Ana Ruiz Delgado")), qPrintable(Exits::words(tell)));
            QVERIFY(!inside(4711));
            QVERIFY(!exits().refusedStatus(4711));
            QTRY_COMPARE(journalledFor(4711).value_or(ExitJournal::Record{}).state, ExitJournal::State::RegisteredSeenInList);
        } else {
            QVERIFY2(dialogText().startsWith(QStringLiteral("La salida no se registró: el servidor respondió con el código 409")),
                     qPrintable(dialogText()));
            QCOMPARE(exits().refusedStatus(4711), std::optional(409));
            QTRY_COMPARE(journalledFor(4711).value_or(ExitJournal::Record{}).state, ExitJournal::State::Refused);
            // While the visitor is listed, until the guard presses it again.
            awaitTask(visitors().getVisitors(m_home));
            QCOMPARE(exits().refusedStatus(4711), std::optional(409));
            m_site->releaseExits();
            QCOMPARE(awaitTask(exits().registerExit(m_home, 4711)).statusCode, 200);
            QVERIFY(!exits().refusedStatus(4711));
        }
    }

    // A site that takes the exit and answers too late. With the journal, the exit waits at the
    // booth; before it is sent again the list is fetched, and the visitor gone from it means
    // the site has it: it is never sent twice. Without the journal, the guard reads that the
    // exit could not be confirmed (not that it was refused), and the list comes again as
    // soon as the site answers, without the exit.
    void anExitWithoutAnAnswerIsUnknownAndTheListComesAgain_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::newRow("kept at the booth") << true;
        QTest::newRow("no journal") << false;
    }

    void anExitWithoutAnAnswerIsUnknownAndTheListComesAgain()
    {
        QFETCH(bool, journal);
        Services::Options options = quickServices();
        if (!journal) {
            options.journalPath = unusableJournal();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        }
        useServices(options);
        awaitTask(visitors().getVisitors(m_home));
        QVERIFY(inside(4711));
        m_site->setFault(SiteServer::Fault::Slow, 2500);
        m_site->clearRequests();
        QSignalSpy told(&exits(), &Exits::told);
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4711));
        QVERIFY(response.outcomeUnknown());
        if (journal) {
            QCOMPARE(m_stack->depth(), 1);
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.at(0).at(0).value<Exits::Tell>().name, QStringLiteral("Ana Ruiz Delgado"));
            m_site->setFault(SiteServer::Fault::None);
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 15000);
            QCOMPARE(told.at(1).at(0).value<Exits::Tell>().what, Exits::Told::Delivered);
            QCOMPARE(exits().pendingCount(), 0);
            QCOMPARE(exitsSentFor(4711), 1);
            QTRY_COMPARE(journalled().value(0).state, ExitJournal::State::RegisteredSeenInList);
            return;
        }
        QVERIFY2(dialogText().startsWith(QStringLiteral("No se pudo confirmar la salida")), qPrintable(dialogText()));
        QVERIFY(!dialogText().contains(QStringLiteral("no se registró")));
        m_site->setFault(SiteServer::Fault::None);
        QTRY_VERIFY_WITH_TIMEOUT(!inside(4711), 15000);
        QCOMPARE(m_stack->depth(), 2); // the list came without a wait dialog over the error
    }

    // The journal keeps what the installation says ("journalDays"), pictures included: an
    // older exit is gone once the journal opens; a newer one is kept; one still waiting is
    // kept however old, counted, and marked on its row.
    void oldExitsGoWhenTheJournalOpensButNotThoseThatWait()
    {
        const QDateTime now = QDateTime::currentDateTime();
        {
            ExitJournal journal(QDir::current().filePath(ExitJournal::fileName()));
            QVERIFY(awaitTask(journal.open()));
            const qint64 old = *awaitTask(journal.add({4711, QStringLiteral("Ana Ruiz Delgado"), {}, {}, now.addDays(-8), "jpeg", {}, {}}));
            QVERIFY(awaitTask(journal.setState(old, ExitJournal::State::Registered)));
            QVERIFY(awaitTask(journal.add({4712, QStringLiteral("José Martínez Peña"), {}, {}, now.addDays(-6), "jpeg", {}, {}})));
            QVERIFY(awaitTask(journal.add({4713, QStringLiteral("María Fernanda López"), {}, {}, now.addDays(-9), "jpeg", {}, {}})));
            const qint64 today = *awaitTask(journal.add({4714, QStringLiteral("Carlos Ñúñez Ortega"), {}, {}, now, "jpeg", {}, {}}));
            QVERIFY(awaitTask(journal.setState(today, ExitJournal::State::Registered)));
        }
        writeFile(QDir::current().filePath(QStringLiteral("deployment.json")), R"({"journalDays": 7})");
        useServices(siteServices(*m_site), false);
        m_services->deployment().loadFile();
        LogCapture log;
        QVERIFY(awaitTask(exits().open()));
        const QList<ExitJournal::Record> kept = awaitTask(m_services->journal().since(now.addDays(-30)));
        QCOMPARE(kept.size(), 3);
        QCOMPARE(exits().pendingCount(), 2);
        QVERIFY(exits().pendingSince(4712).has_value());
        QVERIFY(exits().pendingSince(4713).has_value());
        QVERIFY2(log.lines().filter(QStringLiteral("1 salida(s) de hace más de 7 días borrada(s)")).size() == 1,
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // A journal that could not be opened at the start (another file in its place, put right
    // by the installer from a copy) is read once it opens: what waited in it goes too.
    void aJournalThatOpensLaterBringsWhatWaitedInIt()
    {
        const QString path = QDir::current().filePath(ExitJournal::fileName());
        const QString copy = QDir::current().filePath(QStringLiteral("copia.sqlite"));
        {
            ExitJournal journal(copy);
            QVERIFY(awaitTask(journal.open()));
            QVERIFY(awaitTask(journal.add({4714, QStringLiteral("Carlos Ñúñez Ortega"), {}, {}, QDateTime::currentDateTime().addSecs(-3600), "jpeg", {}, {}})));
        }
        writeFile(path, "esto no es una base de datos\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        useServices(quickServices(), false);
        QVERIFY(!awaitTask(exits().open()));
        QCOMPARE(exits().pendingCount(), 0);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(copy, path));
        m_site->setFault(SiteServer::Fault::Silent);
        awaitTask(exits().registerExit(m_home, 4711));
        QVERIFY(exits().pendingSince(4714).has_value());
        QVERIFY(exits().pendingSince(4711).has_value());
        m_site->setFault(SiteServer::Fault::None);
        ClientRequest::instance().setAuthToken(m_site->issueToken());
        QTRY_COMPARE_WITH_TIMEOUT(exits().pendingCount(), 0, 15000);
        QCOMPARE(exitsSentFor(4714), 1);
    }

    // While an exit waits, the program tries again on its own clock: 5 s, 10 s and 30 s after,
    // then every minute; each try starts with the list. Not signed in, it does not try.
    void aWaitingExitIsTriedAtItsPaceOnceSignedIn()
    {
        auto clock = std::make_shared<ManualClock>();
        useServices(siteServices(*m_site, {.clock = clock}), false);
        m_site->setFault(SiteServer::Fault::Status500);
        awaitTask(exits().registerExit(m_home, 4711)); // refused: not tried again
        QCOMPARE(exits().pendingCount(), 0);
        m_site->setFault(SiteServer::Fault::CloseConnection);
        awaitTask(exits().registerExit(m_home, 4712)); // unanswered: it waits
        QCOMPARE(exits().pendingCount(), 1);
        m_site->setFault(SiteServer::Fault::Status500); // the site answers, but no list
        m_site->clearRequests();
        clock->advance(120s);
        QTest::qWait(50);
        QCOMPARE(listFetches(), 0); // no session, no try
        // Each try ends with the list's failure told; the next wait starts there.
        QSignalSpy tried(&visitors(), &VisitorsListProvider::listStatusChanged);
        ClientRequest::instance().setAuthToken(m_site->issueToken());
        clock->advance(0ms); // what is due falls due
        QTRY_COMPARE(listFetches(), 1); // the session starts it
        QTRY_COMPARE(tried.size(), 1);
        int expected = 1;
        for (const int seconds : {10, 30, 60, 60}) {
            clock->advance(std::chrono::milliseconds(seconds * 1000 - 100));
            QTest::qWait(50);
            QCOMPARE(listFetches(), expected);
            clock->advance(100ms);
            ++expected;
            QTRY_COMPARE(listFetches(), expected);
            QTRY_COMPARE(tried.size(), expected);
        }
        QCOMPARE(exitsSentFor(4711), 0); // the refused exit was never sent again
        QCOMPARE(exitsSentFor(4712), 0); // nor a waiting one without a list
    }

    // A round of sending goes on past an exit it cannot settle: one the site never answers, or
    // one a list that left a record without an id out cannot speak for. That exit keeps its
    // place and its pace; the others go now, and their rows are free again.
    void oneStuckExitHoldsBackNoOther_data()
    {
        QTest::addColumn<bool>("unanswered");
        QTest::newRow("the site never answers it") << true;
        QTest::newRow("the list cannot tell") << false;
    }

    void oneStuckExitHoldsBackNoOther()
    {
        QFETCH(bool, unanswered);
        auto clock = std::make_shared<ManualClock>();
        useServices(quickServices(clock));
        keepExitsOf({4711, 4712, 4713});
        if (unanswered) {
            m_site->holdExitsOf(4711);
        } else {
            json listed = SiteSim::seedVisitors();
            for (json &visitor : listed) {
                if (visitor["I"] == 4711) // left out, and without an id the program can read
                    visitor["I"] = "4711";
            }
            m_site->setVisitors(listed);
        }
        clock->advance(5s);
        QTRY_VERIFY_WITH_TIMEOUT(exitsSentFor(4713) == 1, 10000);
        QTRY_COMPARE(exits().pendingCount(), 1);
        QTRY_COMPARE(listFetches(), 2); // the round's list, and the one the guard sees after it
        QVERIFY(exits().pendingSince(4711).has_value());
        QCOMPARE(exitsSentFor(4711), unanswered ? 1 : 0);
        QCOMPARE(exitsSentFor(4712), 1);
        QTRY_VERIFY(!inside(4712) && !inside(4713));
        // It is tried again at its own pace, and only it.
        m_site->releaseExits();
        json stillInside = SiteSim::seedVisitors();
        stillInside.erase(std::remove_if(stillInside.begin(), stillInside.end(),
                                         [](const json &v) { return v["I"] == 4712 || v["I"] == 4713; }),
                          stillInside.end());
        m_site->setVisitors(stillInside);
        clock->advance(9s);
        QTest::qWait(100);
        QCOMPARE(exitsSentFor(4711), unanswered ? 1 : 0);
        clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(exits().pendingCount(), 0, 10000);
        QCOMPARE(exitsSentFor(4711), unanswered ? 2 : 1);
    }

    // A visitor whose record the list left out as unreadable is still inside by the site's
    // word: the exit that waits for them goes.
    void aVisitorWithABadRecordIsStillInside()
    {
        auto clock = std::make_shared<ManualClock>();
        useServices(quickServices(clock));
        keepExitsOf({4711});
        json listed = SiteSim::seedVisitors();
        for (json &visitor : listed) {
            if (visitor["I"] == 4711)
                visitor.erase("FI");
        }
        m_site->setVisitors(listed);
        QSignalSpy told(&exits(), &Exits::told);
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        QCOMPARE(told.at(0).at(0).value<Exits::Tell>().what, Exits::Told::Delivered);
        QCOMPARE(exitsSentFor(4711), 1);
        QCOMPARE(exits().pendingCount(), 0);
    }

    // An exit the site never took (it read the request and said nothing) goes again by
    // itself once the site answers: once, with the very picture the camera gave at the press.
    void aKeptExitGoesOnceWithItsPictureWhenTheSiteIsBack()
    {
        useServices(quickServices());
        QSignalSpy told(&exits(), &Exits::told);
        keepExitsOf({4712});
        const QByteArray picture = m_camera->lastPicture();
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 15000);
        QCOMPARE(told.at(1).at(0).value<Exits::Tell>().what, Exits::Told::Delivered);
        QCOMPARE(exitsSentFor(4712), 1);
        QCOMPARE(m_site->exitPicture(4712), picture);
        QTRY_COMPARE(journalled().value(0).state, ExitJournal::State::Registered);
        QCOMPARE(journalled().value(0).attempts.size(), 2);
    }

    // A kept exit the site refuses when it goes again is told until the guard acknowledges
    // it, and its row says so until the list changes: a notice of a few seconds would be
    // gone before the guard looked.
    void aKeptExitRefusedIsToldUntilAcknowledged()
    {
        auto clock = std::make_shared<ManualClock>();
        useServices(quickServices(clock));
        keepExitsOf({4712});
        m_site->refuseExitsOf(4712, 409);
        QSignalSpy told(&exits(), &Exits::told);
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        const Exits::Tell tell = told.at(0).at(0).value<Exits::Tell>();
        QCOMPARE(tell.what, Exits::Told::KeptRefused);
        QVERIFY(Exits::isDialog(tell.what));
        QCOMPARE(Exits::words(tell), QStringLiteral("La salida guardada de José Martínez Peña no se registró: el servidor "
                                                    "respondió con el código 409. Regístrela de nuevo."));
        QCOMPARE(exits().pendingCount(), 0);
        QCOMPARE(exits().refusedStatus(4712), std::optional(409));
        QTRY_COMPARE(journalled().value(0).state, ExitJournal::State::Refused);
        // Until a list no longer holds the visitor.
        awaitTask(visitors().getVisitors(m_home));
        QCOMPARE(exits().refusedStatus(4712), std::optional(409));
        json gone = SiteSim::seedVisitors();
        gone.erase(std::remove_if(gone.begin(), gone.end(), [](const json &v) { return v["I"] == 4712; }), gone.end());
        m_site->setVisitors(gone);
        awaitTask(visitors().getVisitors(m_home));
        QVERIFY(!exits().refusedStatus(4712));
    }

    // An exit refused for an expired token is sent again with a renewed one; when that send
    // gets no answer, the outcome is that of the last send, unknown, not the first 403.
    void aRenewedExitWithoutAnAnswerIsUnknown()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        Services::Options options = quickServices();
        options.journalPath = unusableJournal();
        useServices(options);
        awaitTask(visitors().getVisitors(m_home));
        m_site->expireTokens();
        int exitsSent = 0;
        const QMetaObject::Connection holdTheSecond =
            connect(m_site.get(), &SiteServer::requested, this, [&](const QByteArray &method, const QByteArray &path) {
                if (method == "POST" && path == "Salida2" && ++exitsSent == 2)
                    m_site->setFault(SiteServer::Fault::Slow, 2500); // taken, answered too late
            });
        const ApiResponse response = awaitTask(exits().registerExit(m_home, 4711));
        disconnect(holdTheSecond);
        QCOMPARE(exitsSent, 2);
        QVERIFY(response.outcomeUnknown());
        QVERIFY2(dialogText().startsWith(QStringLiteral("No se pudo confirmar la salida")), qPrintable(dialogText()));
        m_site->setFault(SiteServer::Fault::None);
        QTRY_VERIFY_WITH_TIMEOUT(!inside(4711), 15000);
    }

    // A renewal the site refuses ends the session: nothing is sent by itself until a token
    // comes again.
    void aRefusedRenewalEndsTheSession()
    {
        auto clock = std::make_shared<ManualClock>();
        useServices(quickServices(clock));
        keepExitsOf({4712});
        m_site->expireTokens();
        m_site->setRenewal(SiteServer::Renewal::Refuse500);
        QSignalSpy session(&ClientRequest::instance(), &ClientRequest::sessionChanged);
        clock->advance(5s);
        QTRY_COMPARE(session.size(), 1);
        QVERIFY(!ClientRequest::instance().isSignedIn());
        const int fetches = listFetches();
        clock->advance(120s);
        QTest::qWait(50);
        QCOMPARE(listFetches(), fetches);
        QCOMPARE(exitsSentFor(4712), 0);
        ClientRequest::instance().setAuthToken(m_site->issueToken());
        clock->advance(0ms);
        QTRY_COMPARE_WITH_TIMEOUT(exits().pendingCount(), 0, 10000);
        QCOMPARE(exitsSentFor(4712), 1);
    }

    // Another connection that holds the journal past its busy limit costs one record: the
    // guard is told once, the exit goes all the same, and the next exit finds the journal
    // again, with the record that could not be written then.
    void aLockedJournalIsUsedAgainAtTheNextExit()
    {
        QVERIFY(awaitTask(exits().open()));
        QSignalSpy told(&exits(), &Exits::told);
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(m_services->journal().path());
            QVERIFY(other.open());
            QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("tarda más de")));
            QCOMPARE(awaitTask(exits().registerExit(m_home, 4711)).statusCode, 200);
            QTRY_VERIFY_WITH_TIMEOUT(!m_services->journal().isAvailable(), 10000);
            QSqlQuery(other).exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QCOMPARE(awaitTask(exits().registerExit(m_home, 4712)).statusCode, 200);
        QTRY_COMPARE(journalled().size(), 2);
        QTRY_COMPARE(journalledFor(4711).value_or(ExitJournal::Record{}).state, ExitJournal::State::Registered);
        QList<Exits::Told> said;
        for (const QList<QVariant> &signal : told)
            said << signal.at(0).value<Exits::Tell>().what;
        QCOMPARE(said.count(Exits::Told::JournalUnavailable), 1);
        QCOMPARE(said.count(Exits::Told::JournalBehind), 1);
    }

    // A disk that keeps the exit's record back never keeps the exit back long: past the
    // limit it goes, and its record is completed when the disk answers.
    void aSlowDiskNeverHoldsAnExitLong()
    {
        QVERIFY(awaitTask(exits().open()));
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("slow"));
        other.setDatabaseName(m_services->journal().path());
        QVERIFY(other.open());
        QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE"));
        QElapsedTimer took;
        took.start();
        qint64 sentAt = -1;
        const QMetaObject::Connection watch =
            connect(m_site.get(), &SiteServer::requested, this, [&](const QByteArray &, const QByteArray &path) {
                if (path == "Salida2")
                    sentAt = took.elapsed();
            });
        QTimer::singleShot(3500, this, [&other] { QSqlQuery(other).exec(QStringLiteral("COMMIT")); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("tarda más de")));
        QCOMPARE(awaitTask(exits().registerExit(m_home, 4711)).statusCode, 200);
        disconnect(watch);
        QVERIFY2(sentAt >= 0 && sentAt < 3000, qPrintable(QString::number(sentAt)));
        QTRY_COMPARE_WITH_TIMEOUT(journalledFor(4711).value_or(ExitJournal::Record{}).state, ExitJournal::State::Registered, 10000);
        QVERIFY(m_services->journal().isAvailable());
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("slow"));
    }

    // The journal deleted under the running program: the guard is told once, the exits that
    // wait are kept in memory, written again to a journal as soon as one opens, and go as
    // before; after a restart they are still there.
    void aLostJournalLosesNoWaitingExit()
    {
        useServices(quickServices());
        keepExitsOf({4711, 4712});
        m_site->setFault(SiteServer::Fault::Silent);
        QSignalSpy told(&exits(), &Exits::told);
        QVERIFY(QFile::remove(m_services->journal().path()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible.*borrada")));
        awaitTask(exits().registerExit(m_home, 4713));
        QCOMPARE(exits().pendingCount(), 3);
        QList<Exits::Told> said;
        for (const QList<QVariant> &signal : told)
            said << signal.at(0).value<Exits::Tell>().what;
        QCOMPARE(said, (QList<Exits::Told>{Exits::Told::JournalUnavailable, Exits::Told::Kept}));
        QTRY_COMPARE(awaitTask(m_services->journal().pending()).size(), 3);
        QHash<qint64, QByteArray> pictures;
        for (const ExitJournal::Record &record : awaitTask(m_services->journal().pending()))
            pictures.insert(record.exit.visitorId, record.exit.picture);

        // The program ends; started again on the same directory, the three wait.
        const QString path = m_services->journal().path();
        useServices(quickServices(), false);
        QVERIFY(awaitTask(exits().open()));
        QCOMPARE(exits().pendingCount(), 3);
        m_site->setFault(SiteServer::Fault::None);
        ClientRequest::instance().setAuthToken(m_site->issueToken());
        QTRY_COMPARE_WITH_TIMEOUT(exits().pendingCount(), 0, 15000);
        for (const qint64 id : {4711, 4712, 4713}) {
            QVERIFY(!pictures.value(id).isEmpty());
            QCOMPARE(m_site->exitPicture(id), pictures.value(id));
        }
        Q_UNUSED(path);
    }
};

QTEST_MAIN(TstExits)
#include "tst_exits.moc"
