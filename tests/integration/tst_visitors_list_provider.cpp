// Fetching the list and registering exits against the simulated site and camera, with the
// real credential store and a real widget tree for the dialogs.

#include "net/my_http_overrides.h"
#include "widgets/action_runner.h"
#include "widgets/page_stack.h"
#include "camera_snapshot_server.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "providers/config_provider.h"
#include "providers/outbox.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "test_clock.h"
#include "test_site.h"

#include <QLabel>
#include <QtTest>

#include <algorithm>

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {
Visitor visitor(const char *name, const char *visitTo, const char *reason, const char *plate, const char *tv = "1")
{
    Visitor v;
    v.name = QString::fromUtf8(name);
    v.visitTo = QString::fromUtf8(visitTo);
    v.visitReason = QString::fromUtf8(reason);
    v.plate = QString::fromUtf8(plate);
    v.typeLabel = QString::fromUtf8(tv);
    return v;
}
} // namespace

class TstVisitorsListProvider : public QObject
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
    std::unique_ptr<VisitorsListProvider> m_provider;

    QStringList names() const
    {
        QStringList list;
        for (const Visitor &v : *m_provider->visitors())
            list << v.name;
        return list;
    }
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
    QList<ExitJournal::Record> journalled()
    {
        return awaitTask(m_services->outbox().journal().since(QDateTime::currentDateTime().addDays(-1)));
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
        if (signedIn)
            ClientRequest::instance().setAuthToken(m_site->issueToken());
    }

private slots:
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("ana in any field and case") << "ana" << QStringList{"ANA López", "Luis", "Mariana"};
        QTest::newRow("plate with hyphen") << "ABC-12" << QStringList{"Pedro", "Rosa", "Juan"};
        QTest::newRow("plate without hyphen") << "abc12" << QStringList{"Pedro", "Rosa", "Juan"};
        QTest::newRow("hyphen in other place") << "A-BC12" << QStringList{"Pedro", "Rosa", "Juan"};
        QTest::newRow("only hyphens") << "--" << QStringList{"ANA López", "Luis", "Mariana", "Pedro", "Rosa", "Juan", "Íñigo"};
        QTest::newRow("trailing blank") << "mariana " << QStringList{};
        QTest::newRow("reason only") << "visita" << QStringList{"Íñigo"};
        QTest::newRow("address only") << "calle" << QStringList{"ANA López"};
        QTest::newRow("type label not searched") << "Gobierno" << QStringList{};
        QTest::newRow("accents not folded") << "inigo" << QStringList{};
        QTest::newRow("Unicode lower-casing") << QStringLiteral("ÍÑ") << QStringList{"Íñigo"};
    }

    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        VisitorsListProvider provider;
        provider.replaceVisitors({
            visitor("ANA López", "Calle 1", "", "X1"),
            visitor("Luis", "Casa de Ana", "", "X2"),
            visitor("Mariana", "", "", "X3", "Gobierno"),
            visitor("Pedro", "", "", "abc12"),
            visitor("Rosa", "", "", "A-BC12"),
            visitor("Juan", "", "", "ABC-12"),
            visitor("Íñigo", "", "visita", "Z"),
        });
        QSignalSpy changed(&provider, &Observable::changed);
        provider.filterVisitors(text);
        QCOMPARE(changed.count(), 1);
        QStringList shown;
        for (const Visitor &v : *provider.visitors())
            shown << v.name;
        QCOMPARE(shown, names);
    }

    void emptyFilterIsTheVeryList()
    {
        VisitorsListProvider provider;
        provider.replaceVisitors({visitor("a", "", "", ""), visitor("b", "", "", "")});
        provider.filterVisitors(QStringLiteral("a"));
        QCOMPARE(provider.visitors()->size(), 1);
        QSignalSpy changed(&provider, &Observable::changed);
        provider.filterVisitors(QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(provider.visitors().get(), provider.allVisitors().get());
    }

    void initTestCase()
    {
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
        m_provider = std::make_unique<VisitorsListProvider>();
    }

    void cleanup()
    {
        m_provider.reset();
        m_window.reset();
        m_work.reset();
    }

    void fetchTakesTheServersOrder()
    {
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        const ApiResponse response = awaitTask(m_provider->getVisitors(m_home));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_provider->allVisitors()->size(), qsizetype(m_site->visitors().size()));
        QCOMPARE(m_provider->allVisitors()->first().id, 4711);
        QCOMPARE(m_provider->visitors().get(), m_provider->allVisitors().get());
        QCOMPARE(m_stack->depth(), 1); // the wait dialog is gone
    }

    // The time the guard reads beside the list is the program's clock's, as every other
    // time of the program is: a test can say what it is.
    void theListTimeComesFromTheClock()
    {
        auto clock = std::make_shared<ManualClock>();
        const QDateTime evening(QDate(2031, 3, 4), QTime(21, 47));
        clock->setWallTime(evening);
        useServices(siteServices(*m_site, {.clock = clock}));
        QCOMPARE(awaitTask(m_provider->getVisitors(m_home)).statusCode, 200);
        QCOMPARE(m_provider->listStatus().listTime, evening);
    }

    void emptyListEmptiesBoth()
    {
        awaitTask(m_provider->getVisitors(m_home));
        m_site->setVisitors(json::array());
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        awaitTask(m_provider->getVisitors(m_home));
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_provider->allVisitors()->isEmpty());
        QVERIFY(m_provider->visitors()->isEmpty());
    }

    void filterTypedBeforeTheFetchCompletes()
    {
        m_site->setFault(SiteServer::Fault::Slow, 200);
        auto fetch = m_provider->getVisitors(m_home);
        m_provider->filterController().setText(QStringLiteral("ana"));
        m_provider->filterVisitors(QStringLiteral("ana"));
        awaitTask(std::move(fetch));
        QVERIFY(!names().isEmpty());
        for (const Visitor &v : *m_provider->visitors()) {
            const QString all = (v.name + v.visitTo + v.visitReason + v.plate).toLower();
            QVERIFY2(all.contains(QStringLiteral("ana")), qPrintable(v.name));
        }
        QVERIFY(m_provider->visitors()->size() < m_provider->allVisitors()->size());
    }

    void failedFetchChangesNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("wire"); // a reply as sent, when not empty
        using F = SiteServer::Fault;
        QTest::newRow("500") << int(F::Status500) << QByteArray();
        QTest::newRow("no reply (404)") << int(F::CloseConnection) << QByteArray();
        QTest::newRow("not an array") << int(F::WrongShape) << QByteArray();
        QTest::newRow("malformed JSON") << int(F::MalformedJson) << QByteArray();

        const QByteArray list = QByteArray::fromStdString(SiteSim::seedVisitors().dump());
        const json firstTwo = json::array({SiteSim::seedVisitors()[0], SiteSim::seedVisitors()[1]});
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        // The connection closed before the declared length, and what came happens to be a
        // valid list of the first two visitors: it is still not the list.
        QTest::newRow("list cut short") << int(F::None)
            << head + "Content-Length: " + QByteArray::number(list.size()) + "\r\n\r\n"
                   + QByteArray::fromStdString(firstTwo.dump());
        // A supplier whose company nests 60,000 levels deep: 120 KB that once ended the
        // program while its label was written.
        const QByteArray deep = R"([{"I":1,"IP":1,"N":"Ana","FI":"2024-05-01","TV":2,"EM":)" + QByteArray(60000, '[')
                                + QByteArray(60000, ']') + "}]";
        QTest::newRow("company nested 60,000 deep") << int(F::None)
            << head + "Content-Length: " + QByteArray::number(deep.size()) + "\r\n\r\n" + deep;
    }

    void failedFetchChangesNothing()
    {
        QFETCH(int, fault);
        QFETCH(QByteArray, wire);
        awaitTask(m_provider->getVisitors(m_home));
        m_provider->filterVisitors(QStringLiteral("a"));
        const auto all = m_provider->allVisitors();
        const auto shown = m_provider->visitors();
        if (!wire.isEmpty())
            m_site->setRawReply(wire);
        else
            m_site->setFault(SiteServer::Fault(fault));
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        awaitTask(m_provider->getVisitors(m_home));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_provider->allVisitors().get(), all.get());
        QCOMPARE(m_provider->visitors().get(), shown.get());
        QCOMPARE(m_stack->depth(), 1);
    }

    // A record that is not a good visitor is left out and the rest are taken: one bad record
    // never keeps the guard from everyone who came in since. The status line counts them.
    void badRecordsAreLeftOutTheRestTaken()
    {
        json visitors = SiteSim::generatedVisitors(10);
        visitors[2].erase("IP");
        visitors[7]["FI"] = nullptr;
        m_site->setVisitors(visitors);
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        QCOMPARE(awaitTask(m_provider->getVisitors(m_home)).statusCode, 200);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_provider->allVisitors()->size(), 8);
        for (const Visitor &visitor : *m_provider->allVisitors())
            QVERIFY(visitor.id != visitors[2]["I"].get<qint64>() && visitor.id != visitors[7]["I"].get<qint64>());
        QCOMPARE(m_provider->listStatus().skipped, 2);
        QVERIFY(m_provider->listStatus().failure.isEmpty());
    }

    void exitWithPictureSendsTheCamerasBytes()
    {
        const ApiResponse response = awaitTask(m_provider->registerExit(m_home, 4712));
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
        QCOMPARE(readFile(VisitorsListProvider::exitPicturePath()), m_camera->lastPicture());

        awaitTask(m_provider->getVisitors(m_home));
        for (const Visitor &v : *m_provider->allVisitors())
            QVERIFY(v.id != 4712);
    }

    // The first exit after the site expires the token must not be lost: the form is sent
    // again once the token is renewed.
    void exitAfterTheTokenExpiredIsRegistered()
    {
        m_site->expireTokens();
        const ApiResponse response = awaitTask(m_provider->registerExit(m_home, 4713));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(m_site->exitPicture(4713), m_camera->lastPicture());
        awaitTask(m_provider->getVisitors(m_home));
        QVERIFY(!m_provider->allVisitors()->isEmpty());
        for (const Visitor &v : *m_provider->allVisitors())
            QVERIFY(v.id != 4713);
    }

    void exitWithTheCameraDownSendsTheIdOnly()
    {
        // A picture left by an earlier exit is never sent in this one's place.
        writeFile(VisitorsListProvider::exitPicturePath(), "old picture");
        saveConfig(1); // nothing listens there
        const ApiResponse response = awaitTask(m_provider->registerExit(m_home, 4711));
        QCOMPARE(response.statusCode, 200);
        const RecordedRequest sent = m_site->requests().last();
        QCOMPARE(sent.parts.size(), 1);
        QCOMPARE(sent.parts[0].name, QByteArray("I"));
        QCOMPARE(sent.parts[0].body, QByteArray("4711"));
    }

    void pictureFileDoesNotFollowALink()
    {
        const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "keep me");
        QFile::remove(VisitorsListProvider::exitPicturePath());
        QVERIFY(QFile::link(victim, VisitorsListProvider::exitPicturePath()));
        QCOMPARE(awaitTask(m_provider->registerExit(m_home, 4713)).statusCode, 200);
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(VisitorsListProvider::exitPicturePath()).isSymLink());
        QCOMPARE(readFile(VisitorsListProvider::exitPicturePath()), m_camera->lastPicture());
    }

    void unreadableSettingsSendNothing()
    {
        QFile::remove(QStringLiteral("config.json"));
        // The operator's text goes to whoever runs the exit (the runner shows it).
        QString said;
        try {
            awaitTask(m_provider->registerExit(m_home, 4711));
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
    void failedRegistrationIsToldToTheOperator_data()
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

    void failedRegistrationIsToldToTheOperator()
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
        QSignalSpy kept(m_provider.get(), &VisitorsListProvider::exitKept);
        const ApiResponse response = awaitTask(m_provider->registerExit(m_home, 4711));
        QCOMPARE(response.statusCode, status);
        if (says.isEmpty()) {
            QCOMPARE(m_stack->depth(), 1);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(m_services->outbox().pendingCount(), 1);
            QVERIFY(m_services->outbox().pendingSince(4711).has_value());
        } else {
            QCOMPARE(m_stack->depth(), 2);
            QCOMPARE(m_stack->top()->objectName(), QStringLiteral("errorDialog"));
            const QString message = m_stack->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
            QVERIFY2(message.startsWith(says), qPrintable(message));
            QCOMPARE(kept.size(), 0);
            QCOMPARE(m_services->outbox().pendingCount(), 0);
        }
        if (journal) {
            // Every exit pressed is in the journal, with its attempt, whatever came of it.
            QTRY_COMPARE(journalled().value(0).attempts.size(), 1);
            const ExitJournal::Record record = journalled().value(0);
            QCOMPARE(record.exit.visitorId, 4711);
            QCOMPARE(record.exit.picture, m_camera->lastPicture());
            QCOMPARE(record.state, says.isEmpty() ? ExitJournal::State::Pending : ExitJournal::State::Refused);
        }
        m_site->setFault(SiteServer::Fault::None);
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
        Services::Options options = siteServices(*m_site, {.limits = {.api = {5000ms, 1500ms}}});
        if (!journal) {
            options.journalPath = unusableJournal();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        }
        useServices(options);
        m_services->outbox().resume();
        awaitTask(m_provider->getVisitors(m_home));
        QVERIFY(std::any_of(m_provider->allVisitors()->cbegin(), m_provider->allVisitors()->cend(),
                            [](const Visitor &v) { return v.id == 4711; }));
        m_site->setFault(SiteServer::Fault::Slow, 2500);
        m_site->clearRequests();
        QSignalSpy kept(m_provider.get(), &VisitorsListProvider::exitKept);
        QSignalSpy delivered(&m_services->outbox(), &Outbox::delivered);
        const ApiResponse response = awaitTask(m_provider->registerExit(m_home, 4711));
        QVERIFY(response.outcomeUnknown());
        if (journal) {
            QCOMPARE(m_stack->depth(), 1);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(kept.at(0).at(1).toString(), QStringLiteral("Ana Ruiz Delgado"));
            m_site->setFault(SiteServer::Fault::None);
            QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 15000);
            QCOMPARE(m_services->outbox().pendingCount(), 0);
            QCOMPARE(exitsSentFor(4711), 1);
            QTRY_COMPARE(journalled().value(0).state, ExitJournal::State::RegisteredSeenInList);
            return;
        }
        QCOMPARE(m_stack->top()->objectName(), QStringLiteral("errorDialog"));
        const QString message = m_stack->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
        QVERIFY2(message.startsWith(QStringLiteral("No se pudo confirmar la salida")), qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("no se registró")));

        m_site->setFault(SiteServer::Fault::None);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(m_provider->allVisitors()->cbegin(), m_provider->allVisitors()->cend(),
                                              [](const Visitor &v) { return v.id == 4711; }),
                                 15000);
        QCOMPARE(m_stack->depth(), 2); // the list came without a wait dialog over the error
    }

    // The journal keeps what the installation says ("journalDays"), pictures included: an
    // older exit is gone once the journal opens, whatever its state; a newer one is kept.
    void oldExitsGoWhenTheJournalOpens()
    {
        const QDateTime now = QDateTime::currentDateTime();
        {
            ExitJournal journal(QDir::current().filePath(ExitJournal::fileName()));
            QVERIFY(awaitTask(journal.open()));
            QVERIFY(awaitTask(journal.add({4711, QStringLiteral("Ana Ruiz Delgado"), {}, {}, now.addDays(-8), "jpeg", {}})));
            QVERIFY(awaitTask(journal.add({4712, QStringLiteral("José Martínez Peña"), {}, {}, now.addDays(-6), "jpeg", {}})));
        }
        writeFile(QDir::current().filePath(QStringLiteral("deployment.json")), R"({"journalDays": 7})");
        useServices(siteServices(*m_site));
        m_services->deployment().loadFile();
        QVERIFY(awaitTask(m_services->outbox().open()));
        const QList<ExitJournal::Record> kept = awaitTask(m_services->outbox().journal().since(now.addDays(-30)));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().exit.visitorId, 4712);
        // Waiting from a former run, it is counted and its row would be marked.
        QCOMPARE(m_services->outbox().pendingCount(), 1);
        QVERIFY(m_services->outbox().pendingSince(4712).has_value());
    }

    int listFetches() const
    {
        return int(std::count_if(m_site->requests().cbegin(), m_site->requests().cend(),
                                 [](const RecordedRequest &r) { return r.path == "vst2"; }));
    }

    // While an exit waits, the program tries again on its own clock: 5 s, 10 s and 30 s after,
    // then every minute; each try starts with the list.
    void aWaitingExitIsTriedAtItsPace()
    {
        auto clock = std::make_shared<ManualClock>();
        useServices(siteServices(*m_site, {.clock = clock}));
        m_services->outbox().resume();
        m_site->setFault(SiteServer::Fault::Status500);
        awaitTask(m_provider->registerExit(m_home, 4711)); // refused: not tried again
        QCOMPARE(m_services->outbox().pendingCount(), 0);
        m_site->setFault(SiteServer::Fault::CloseConnection);
        awaitTask(m_provider->registerExit(m_home, 4712)); // unanswered: it waits
        QCOMPARE(m_services->outbox().pendingCount(), 1);
        m_site->setFault(SiteServer::Fault::Status500); // the site answers, but no list
        m_site->clearRequests();
        // Each try ends with the list's failure told; the next wait starts there.
        QSignalSpy tried(&SharedObjects::read<VisitorsListProvider>(), &VisitorsListProvider::listStatusChanged);
        int expected = 0;
        for (const int seconds : {5, 10, 30, 60, 60}) {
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

    // A list that left bad records out may have left the waiting visitor out: that is no
    // sign the site has the exit, and nothing is sent until a whole list comes.
    void aListThatLeftRecordsOutConfirmsNothing()
    {
        auto clock = std::make_shared<ManualClock>();
        useServices(siteServices(*m_site, {.clock = clock, .limits = {.api = {5000ms, 1500ms}}}));
        m_services->outbox().resume();
        m_site->setFault(SiteServer::Fault::Silent); // read, never answered, not registered
        awaitTask(m_provider->registerExit(m_home, 4711));
        QCOMPARE(m_services->outbox().pendingCount(), 1);
        json visitors = SiteSim::seedVisitors();
        for (json &visitor : visitors) {
            if (visitor["I"] == 4711)
                visitor.erase("IP");
        }
        m_site->setVisitors(visitors);
        m_site->setFault(SiteServer::Fault::None);
        m_site->clearRequests();
        QSignalSpy listed(&SharedObjects::read<VisitorsListProvider>(), &VisitorsListProvider::listStatusChanged);
        clock->advance(5s);
        QTRY_COMPARE(listFetches(), 1);
        QTRY_COMPARE(listed.size(), 1); // the try has ended: the next wait has begun
        QCOMPARE(m_services->outbox().pendingCount(), 1);
        QCOMPARE(exitsSentFor(4711), 0);

        QSignalSpy delivered(&m_services->outbox(), &Outbox::delivered);
        m_site->setVisitors(SiteSim::seedVisitors());
        clock->advance(10s);
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(exitsSentFor(4711), 1);
    }

    // An exit the site never took (it read the request and said nothing) goes again by
    // itself once the site answers: once, with the very picture the camera gave at the press.
    void aKeptExitGoesOnceWithItsPictureWhenTheSiteIsBack()
    {
        useServices(siteServices(*m_site, {.limits = {.api = {5000ms, 1500ms}}}));
        m_services->outbox().resume();
        m_site->setFault(SiteServer::Fault::Silent);
        QSignalSpy delivered(&m_services->outbox(), &Outbox::delivered);
        awaitTask(m_provider->registerExit(m_home, 4712));
        const QByteArray picture = m_camera->lastPicture();
        QCOMPARE(m_services->outbox().pendingCount(), 1);
        m_site->setFault(SiteServer::Fault::None);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 15000);
        QCOMPARE(exitsSentFor(4712), 2); // the unanswered one, and the one the site took
        QCOMPARE(m_site->exitPicture(4712), picture);
        QTRY_COMPARE(journalled().value(0).state, ExitJournal::State::Registered);
        QCOMPARE(journalled().value(0).attempts.size(), 2);
    }

    // An exit refused for an expired token is sent again with a renewed one; when that send
    // gets no answer, the outcome is that of the last send, unknown, not the first 403.
    void aRenewedExitWithoutAnAnswerIsUnknown()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        useServices(siteServices(*m_site, {.limits = {.api = {5000ms, 1500ms}}, .journalPath = unusableJournal()}));
        awaitTask(m_provider->getVisitors(m_home));
        m_site->expireTokens();
        int exitsSent = 0;
        const QMetaObject::Connection holdTheSecond =
            connect(m_site.get(), &SiteServer::requested, this, [&](const QByteArray &method, const QByteArray &path) {
                if (method == "POST" && path == "Salida2" && ++exitsSent == 2)
                    m_site->setFault(SiteServer::Fault::Slow, 2500); // taken, answered too late
            });
        const ApiResponse response = awaitTask(m_provider->registerExit(m_home, 4711));
        disconnect(holdTheSecond);
        QCOMPARE(exitsSent, 2);
        QVERIFY(response.outcomeUnknown());
        const QString message = m_stack->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
        QVERIFY2(message.startsWith(QStringLiteral("No se pudo confirmar la salida")), qPrintable(message));

        m_site->setFault(SiteServer::Fault::None);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(m_provider->allVisitors()->cbegin(), m_provider->allVisitors()->cend(),
                                              [](const Visitor &v) { return v.id == 4711; }),
                                 15000);
    }
};

QTEST_MAIN(TstVisitorsListProvider)
#include "tst_visitors_list_provider.moc"
