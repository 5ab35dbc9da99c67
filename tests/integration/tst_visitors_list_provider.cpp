// Fetching and filtering the list against the simulated site, with a real widget tree for the
// wait dialogs.

#include "net/my_http_overrides.h"
#include "widgets/action_runner.h"
#include "widgets/page_stack.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "providers/login_provider.h"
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
// Fills only the text fields the filter tests care about; the id and the entry date stay as a new
// Visitor has them. The names hold accented letters, so the bytes are decoded as UTF-8.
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

// The simulated site is started once and shared by all tests, while init() makes the working
// directory, services, window and provider anew for each test or data row and cleanup() takes them
// down in reverse. What a test changes on the site must therefore be put back in init(). The two
// tests of the filter alone use a provider of their own and no request.
class TstVisitorsListProvider : public QObject
{
    Q_OBJECT

private:
    // Declared before m_site, so both directories outlive it: members are destroyed in reverse
    // order.
    QTemporaryDir m_dir;
    QTemporaryDir m_tmp;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<ScopedWorkDir> m_work;
    std::unique_ptr<QWidget> m_window;
    // Created with m_window as its parent, so it goes with the window; the pointer is stale from
    // cleanup() until the next init().
    PageStack *m_stack = nullptr;
    QWidget *m_home = nullptr;
    std::unique_ptr<VisitorsListProvider> m_provider;

    // Reads the filtered list, not the whole one.
    QStringList names() const
    {
        QStringList list;
        for (const Visitor &v : *m_provider->visitors())
            list << v.name;
        return list;
    }


    // Services made anew from `options` (the simulated site's, as given), pointed at the
    // site and, unless told otherwise, signed in.
    void useServices(Services::Options options, bool signedIn = true)
    {
        // Assignment alone would build the new Services while the old one still lived; resetting
        // first keeps the two from overlapping.
        m_services.reset();
        m_services = std::make_unique<Services>(std::move(options));
        ClientRequest::instance().setCurrentServer(QStringLiteral("127.0.0.1"));
        if (signedIn)
            ClientRequest::instance().setAuthToken(m_site->issueToken());
    }

private slots:
    // The expected names stand in the order filter() lists its visitors, as filtering must not
    // reorder them.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // One match by name in another case, one by address ("Casa de Ana") and one inside a word
        // ("Mariana").
        QTest::newRow("ana in any field and case") << "ana" << QStringList{"ANA López", "Luis", "Mariana"};
        // The three plates abc12, A-BC12 and ABC-12 differ only in case and hyphens. With both
        // dropped on either side they all read abc12, so each of these three spellings must find
        // all three.
        QTest::newRow("plate with hyphen") << "ABC-12" << QStringList{"Pedro", "Rosa", "Juan"};
        QTest::newRow("plate without hyphen") << "abc12" << QStringList{"Pedro", "Rosa", "Juan"};
        QTest::newRow("hyphen in other place") << "A-BC12" << QStringList{"Pedro", "Rosa", "Juan"};
        // Without its hyphens the text is empty, and an empty text is contained in every plate, so
        // all seven visitors stay.
        QTest::newRow("only hyphens") << "--" << QStringList{"ANA López", "Luis", "Mariana", "Pedro", "Rosa", "Juan", "Íñigo"};
        // The blank counts as part of the text: "mariana " is in no field, though "mariana" would
        // match.
        QTest::newRow("trailing blank") << "mariana " << QStringList{};
        QTest::newRow("reason only") << "visita" << QStringList{"Íñigo"};
        QTest::newRow("address only") << "calle" << QStringList{"ANA López"};
        // Mariana carries this label, so a match here would mean the type label is searched.
        QTest::newRow("type label not searched") << "Gobierno" << QStringList{};
        QTest::newRow("accents not folded") << "inigo" << QStringList{};
        // Lower-casing limited to ASCII would leave ÍÑ as it is and miss "íñigo".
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
        // Attached after replaceVisitors(), so only the signal of the filtering is counted.
        QSignalSpy changed(&provider, &Observable::changed);
        provider.filterVisitors(text);
        QCOMPARE(changed.count(), 1);
        QStringList shown;
        for (const Visitor &v : *provider.visitors())
            shown << v.name;
        QCOMPARE(shown, names);
    }

    // Narrows two visitors to one first, so that clearing the filter has something to undo. The
    // pointers are compared, not the contents: an equal copy would fail.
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
        // Set before the site starts, since Qt reads TMPDIR for its temporary path on Unix.
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        m_site = startTestSite(m_dir.path());
        // init() uses m_site unchecked; a failure here makes Qt Test skip the test functions.
        QVERIFY(m_site);
    }

    // The site outlives each test, so its fault, raw reply, list and recorded requests are reset
    // first. The provider comes last, once services and window exist.
    void init()
    {
        m_work = std::make_unique<ScopedWorkDir>();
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
        // The home page makes the depth 1, which tests later compare with to see that no dialog is
        // left on the stack.
        m_stack->push(m_home);
        m_window->show();
        m_provider = std::make_unique<VisitorsListProvider>();
    }

    // Qt Test also runs this after a failed test, so the next one does not inherit its objects.
    void cleanup()
    {
        m_provider.reset();
        m_window.reset();
        m_services.reset(); // the journal's lock goes before its directory
        m_work.reset();
    }

    void fetchTakesTheServersOrder()
    {
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        const ApiResponse response = awaitTask(m_provider->getVisitors(m_home));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_provider->allVisitors()->size(), qsizetype(m_site->visitors().size()));
        // The size alone would not show a reordering; this pins which visitor comes first.
        QCOMPARE(m_provider->allVisitors()->first().id, 4711);
        // With no filter set, both are the same object.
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
        // The provider from init() is kept while the services under it are replaced, so the time
        // must come from the clock in force at the fetch.
        useServices(siteServices(*m_site, {.clock = clock}));
        QCOMPARE(awaitTask(m_provider->getVisitors(m_home)).statusCode, 200);
        QCOMPARE(m_provider->listStatus().listTime, evening);
    }

    void emptyListEmptiesBoth()
    {
        awaitTask(m_provider->getVisitors(m_home));
        m_site->setVisitors(json::array());
        // Attached after the first fetch, so the one signal expected is that of the list becoming
        // empty.
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        awaitTask(m_provider->getVisitors(m_home));
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_provider->allVisitors()->isEmpty());
        QVERIFY(m_provider->visitors()->isEmpty());
    }

    void filterTypedBeforeTheFetchCompletes()
    {
        // The delay leaves room to set the filter between asking for the list and its arrival; the
        // fetched list must then come out already filtered.
        m_site->setFault(SiteServer::Fault::Slow, 200);
        auto fetch = m_provider->getVisitors(m_home);
        m_provider->filterController().setText(QStringLiteral("ana"));
        m_provider->filterVisitors(QStringLiteral("ana"));
        awaitTask(std::move(fetch));
        // Without this, an empty result would pass the loop below unchecked.
        QVERIFY(!names().isEmpty());
        for (const Visitor &v : *m_provider->visitors()) {
            const QString all = (v.name + v.visitTo + v.visitReason + v.plate).toLower();
            QVERIFY2(all.contains(QStringLiteral("ana")), qPrintable(v.name));
        }
        // Strictly fewer: shows that the filter left somebody out.
        QVERIFY(m_provider->visitors()->size() < m_provider->allVisitors()->size());
    }

    // Each row gives either a fault or a raw reply; a wire that is not empty wins and the fault is
    // then ignored.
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
        // The declared length is true here, unlike in the row before, so only the content can make
        // the fetch fail.
        QTest::newRow("company nested 60,000 deep") << int(F::None)
            << head + "Content-Length: " + QByteArray::number(deep.size()) + "\r\n\r\n" + deep;
    }

    void failedFetchChangesNothing()
    {
        QFETCH(int, fault);
        QFETCH(QByteArray, wire);
        awaitTask(m_provider->getVisitors(m_home));
        m_provider->filterVisitors(QStringLiteral("a"));
        // Holding both lists through the second fetch keeps them alive, so a new list cannot turn
        // up at the same address and pass the pointer checks below.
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

    // Every whole list taken is kept in the journal, for a start without the server: the
    // site's, with what the rows show, replacing the one before; a list that could not be
    // read replaces nothing; the installation may keep none. A sign-in at another site's
    // address leaves no list of the first.
    void aWholeListIsKeptForAStartWithoutTheServer()
    {
        QVERIFY(awaitTask(m_services->journal().open()));
        QCOMPARE(awaitTask(m_provider->getVisitors(m_home)).statusCode, 200);
        // Asks the journal repeatedly for up to 3 seconds. The wait's own result is dropped
        // because `kept` tells it: the answer is empty when nothing appeared in time or the stored
        // list could not be decoded.
        const auto keptFor = [this](const QString &site) -> std::optional<QList<Visitor>> {
            std::optional<ExitJournal::KeptList> kept;
            // Written in the background: looked for until it is there.
            (void)QTest::qWaitFor([&] {
                kept = awaitTask(m_services->journal().keptList(site));
                return kept.has_value();
            }, 3000);
            return kept ? Visitor::decodeList(kept->visitors) : std::nullopt;
        };
        std::optional<QList<Visitor>> kept = keptFor(QStringLiteral("127.0.0.1"));
        QVERIFY(kept);
        QCOMPARE(kept->size(), m_provider->allVisitors()->size());
        for (qsizetype i = 0; i < kept->size(); ++i) {
            const Visitor &a = kept->at(i);
            const Visitor &b = m_provider->allVisitors()->at(i);
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.visitTo, b.visitTo);
            QCOMPARE(a.visitReason, b.visitReason);
            QCOMPARE(a.typeLabel, b.typeLabel);
            QCOMPARE(a.plate, b.plate);
            // Presence is compared first: QCOMPARE leaves the test on a mismatch, so b's date
            // exists wherever a's does below.
            QCOMPARE(a.entryDate.has_value(), b.entryDate.has_value());
            if (a.entryDate)
                QCOMPARE(a.entryDate->toMSecsSinceEpoch(), b.entryDate->toMSecsSinceEpoch());
        }
        // A list that is not one leaves the kept one as it was.
        m_site->setFault(SiteServer::Fault::WrongShape);
        awaitTask(m_provider->getVisitors(m_home));
        m_site->setFault(SiteServer::Fault::None);
        // Gives a wrong background write time to land; checked at once, the old list would still
        // be there either way.
        QTest::qWait(200);
        QCOMPARE(keptFor(QStringLiteral("127.0.0.1"))->size(), kept->size());
        // The next list replaces it.
        json fewer = SiteSim::seedVisitors();
        // One visitor fewer, so the size tells the new list from the old.
        fewer.erase(fewer.begin());
        m_site->setVisitors(fewer);
        awaitTask(m_provider->getVisitors(m_home));
        // keptFor() is content with any list, the old one included, so the comparison itself is
        // retried until the new one is written.
        QTRY_COMPARE(keptFor(QStringLiteral("127.0.0.1"))->size(), qsizetype(fewer.size()));
        QVERIFY(!awaitTask(m_services->journal().keptList(QStringLiteral("10.0.0.9"))));
        // Signed in at another address: the first site's list goes.
        ClientRequest::instance().setCurrentServer(QStringLiteral("localhost"));
        QVERIFY(LoginProvider::tokenOf(awaitTask(SharedObjects::read<LoginProvider>().doLogin())));
        QTRY_VERIFY(!awaitTask(m_services->journal().keptList(QStringLiteral("127.0.0.1"))));
    }

    void noListIsKeptWhereTheInstallationSaysNone()
    {
        writeFile(QDir::current().filePath(QStringLiteral("deployment.json")), R"({"offlineListHours": 0})");
        // init() made the services before this file existed, so it has to be loaded explicitly.
        m_services->deployment().loadFile();
        QVERIFY(awaitTask(m_services->journal().open()));
        QCOMPARE(awaitTask(m_provider->getVisitors(m_home)).statusCode, 200);
        // Absence proves something only after a background write would have had time to finish.
        QTest::qWait(300);
        QVERIFY(!awaitTask(m_services->journal().keptList(QStringLiteral("127.0.0.1"))));
        QVERIFY(!awaitTask(m_provider->takeKeptList()));
    }

    // A record that is not a good visitor is left out and the rest are taken: one bad record
    // never keeps the guard from everyone who came in since. The status line counts them.
    void badRecordsAreLeftOutTheRestTaken()
    {
        json visitors = SiteSim::generatedVisitors(10);
        // Two kinds of bad record: one lacks a key, the other has the key with a null value. Of
        // ten, eight remain.
        visitors[2].erase("IP");
        visitors[7]["FI"] = nullptr;
        m_site->setVisitors(visitors);
        QSignalSpy changed(m_provider.get(), &Observable::changed);
        QCOMPARE(awaitTask(m_provider->getVisitors(m_home)).statusCode, 200);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_provider->allVisitors()->size(), 8);
        // The count could be right with the wrong records dropped, so the ids of the two spoiled
        // ones are looked for as well.
        for (const Visitor &visitor : *m_provider->allVisitors())
            QVERIFY(visitor.id != visitors[2]["I"].get<qint64>() && visitor.id != visitors[7]["I"].get<qint64>());
        QCOMPARE(m_provider->listStatus().skipped, 2);
        // Skipped records do not make the fetch a failed one.
        QVERIFY(m_provider->listStatus().failure.isEmpty());
    }
};

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TstVisitorsListProvider)
#include "tst_visitors_list_provider.moc"
