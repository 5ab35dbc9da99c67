// The booth's exits and their journal, against the simulated site (another process):
//   exit-confirm-ratio: from the press of "Reg. salida" to the confirmation, against what an
//     exit must do and no more, made bare in the same run: config.json and the camera's
//     password read (the password from the credential store through QtKeychain), the camera's
//     two Digest requests each on a fresh QNetworkAccessManager, one SQLite row written and
//     synced (synchronous=FULL) before the POST, then the POST;
//   journal-ui-stall-ms: the UI thread's longest stop while 100 exits are pressed and
//     journalled with their pictures; journal-db-mb-per-1000-exits (for information);
//   journal-page-stall-ms, journal-page-rss-mb: the UI thread's longest stop while SALIDAS
//     opens on 300 exits with 1080p pictures (none with a thumbnail kept: the hardest case),
//     and the memory it adds;
//   outbox-exits-lost, outbox-exits-doubled: 20 exits pressed during a 60 s outage of the
//     site (its port closed), then its return;
//   outbox-one-stuck-others-sent: 20 exits waiting, the first one never answered by the site:
//     how many of the 19 others are registered within two rounds of sending.
#include "config/credential_store.h"
#include "net/digest_challenge.h"
#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"
#include "views/journal/journal_page.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkReply>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <qt6keychain/keychain.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A 1 ms timer on the UI thread: the longest gap between its ticks, less the period, is the
// longest the thread was kept from its events.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last - 1.0);
            m_last = now;
            if (++m_ticks % 20 == 0)
                m_peakRss = std::max(m_peakRss, Bench::residentMb());
        });
        m_clock.start();
        m_timer.start(1);
    }
    double longest() const { return m_longest; }
    double peakRss() const { return m_peakRss; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = -1;
    double m_longest = 0;
    int m_ticks = 0;
    double m_peakRss = 0;
};

QMap<qint64, int> countLines(const QByteArray &output, const QByteArray &word)
{
    QMap<qint64, int> seen;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words[0] == word)
            ++seen[words[1].toLongLong()];
    }
    return seen;
}

QNetworkReply *waitFor(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return reply;
}

// A gate camera's picture at 1920×1080 with the grain of a real one: some 200 KB of JPEG.
QByteArray gatePicture()
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = 60 + (x * 120 / picture.width()) + int(noise.bounded(24));
            line[x] = qRgb(grey, grey + 8, grey + 16);
        }
    }
    QPainter painter(&picture);
    painter.fillRect(QRect(760, 600, 400, 120), QColor(235, 235, 225));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

// The bare exit: what an exit must do, with Qt's own classes and nothing of ours.
class BareExit
{
public:
    BareExit(const Bench::SimulatedSite &sim, const QString &journalPath)
        : m_sim(sim)
    {
        m_tls.addCaCertificate(QSslCertificate::fromPath(sim.path(QStringLiteral("site-cert.pem"))).value(0));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        m_db.setDatabaseName(journalPath);
        m_db.open();
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        query.exec(QStringLiteral("PRAGMA synchronous = FULL"));
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS exits (id INTEGER PRIMARY KEY, visitor_id INTEGER, "
                                  "pressed_at TEXT, picture BLOB)"));
    }
    ~BareExit()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }

    bool send(qint64 id)
    {
        // The settings, read anew: config.json and the password from the store.
        QFile file(QStringLiteral("config.json"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
        const QString user = config.value(QStringLiteral("username")).toString();
        const QString ip = config.value(QStringLiteral("ip")).toString();
        const QString relay = config.value(QStringLiteral("portRelay")).toString();
        QKeychain::ReadPasswordJob job(QStringLiteral("lumeq-residencial-salida"));
        job.setAutoDelete(false);
        job.setKey(CredentialStore::sitePasswordKey(ip, user));
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        if (job.error() != QKeychain::NoError)
            return false;
        const QString password = job.textData();

        // The camera's two requests, each on a manager of its own.
        const QUrl camera(QStringLiteral("http://%1:%2%3").arg(ip, relay, kSnapshotPath));
        QString challenge;
        {
            QNetworkAccessManager first;
            std::unique_ptr<QNetworkReply> reply(waitFor(first.get(QNetworkRequest(camera))));
            challenge = QString::fromLatin1(reply->rawHeader("WWW-Authenticate"));
        }
        QByteArray picture;
        {
            QNetworkAccessManager second;
            QNetworkRequest request(camera);
            request.setRawHeader("Authorization",
                                 digestAuthorization(user, DigestChallenge::parse(challenge), QStringLiteral("0a4f113b"), password)
                                     .toLatin1());
            std::unique_ptr<QNetworkReply> reply(waitFor(second.get(request)));
            picture = reply->readAll();
        }
        // On disk before it leaves.
        QSqlQuery insert(m_db);
        insert.prepare(QStringLiteral("INSERT INTO exits (visitor_id, pressed_at, picture) VALUES (?, ?, ?)"));
        insert.addBindValue(id);
        insert.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        insert.addBindValue(picture);
        if (!insert.exec())
            return false;

        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"I\""));
        field.setBody(QByteArray::number(id));
        QHttpPart file2;
        file2.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QStringLiteral("form-data; name=\"Im\"; filename=\"imagen.jpg\""));
        file2.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        file2.setBody(picture);
        form->append(field);
        form->append(file2);
        QNetworkRequest post(QUrl(ClientRequest::instance().baseUrl() + QStringLiteral("Salida2")));
        post.setSslConfiguration(m_tls);
        post.setRawHeader("ptk", m_sim.text("apiKey").toLatin1());
        post.setRawHeader("token", ClientRequest::instance().token().toUtf8());
        // The site's connection is kept from one exit to the next, as ours is.
        QNetworkReply *reply = waitFor(m_site.post(post, form));
        form->setParent(reply);
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

private:
    const Bench::SimulatedSite &m_sim;
    QSslConfiguration m_tls = QSslConfiguration::defaultConfiguration();
    QNetworkAccessManager m_site;
    QSqlDatabase m_db;
};

bool saveCameraSettings(const Bench::SimulatedSite &sim)
{
    ConfigProvider config;
    Bench::run(config.setObjConfig(QStringLiteral("127.0.0.1"), sim.text("cameraUser"), sim.text("cameraPassword"),
                                   QString::number(sim.number("rtspPort")), QString::number(sim.number("relayPort"))));
    return QFile::exists(QStringLiteral("config.json"));
}

QList<qint64> visitorIds()
{
    QList<qint64> ids;
    for (const Visitor &v : *SharedObjects::read<VisitorsListProvider>().allVisitors())
        ids << v.id;
    return ids;
}

// 20 exits waiting, the first never answered: the others registered by the end of the
// second round.
int oneStuckOthersSent(const QString &siteProgram)
{
    constexpr int kWaiting = 20;
    // The first of the generated visitors (100000) has its exits held unanswered.
    Bench::SimulatedSite sim;
    if (!sim.start(siteProgram,
                   {"--visitors", QString::number(kWaiting), "--report-exits", "--hold-exits-of", "100000"})) {
        std::fprintf(stderr, "the site did not start: %s\n", sim.problem().constData());
        return -1;
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    // A reply limit of 10 s: the rounds are counted, not the seconds they take.
    Services services(Bench::siteServices(sim, {.limits = {.api = {5000ms, 10000ms}}}));
    if (!Bench::signIn(sim) || !saveCameraSettings(sim))
        return -2;
    if (Bench::run(SharedObjects::read<VisitorsListProvider>().getVisitors(nullptr)).statusCode != 200)
        return -3;
    const QList<qint64> ids = visitorIds();
    if (ids.value(0) != 100000)
        return -4;
    Exits &exits = SharedObjects::read<Exits>();
    ::kill(pid_t(sim.processId()), SIGUSR1); // the site away: each exit waits, oldest first
    Bench::spin(300);
    for (const qint64 id : ids)
        Bench::run(exits.registerExit(nullptr, id));
    if (exits.pendingCount() != kWaiting)
        return -5;
    sim.output();
    ::kill(pid_t(sim.processId()), SIGUSR2);
    // Each waiting exit goes at its own pace: the first round 5 s after its press, the stuck
    // exit's second try 10 s after its first ends. Two rounds are over after 5 s, a reply
    // limit, 10 s and another reply limit, and a little room for the rest.
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    while (clock.elapsed() < 5000 + 10000 + 10000 + 10000 + 5000) {
        Bench::spin(200);
        output += sim.output();
    }
    const QMap<qint64, int> registered = countLines(output, "exit");
    int others = 0;
    for (qsizetype i = 1; i < ids.size(); ++i)
        others += registered.value(ids[i]) > 0;
    return others;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit()); // before Qt reads it
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const auto fail = [](const char *what) {
        std::printf("exit-confirm-ratio: n/a x (target: <= 1.2) FAIL (%s)\n", what);
        return 1;
    };
    // Whole: the working directory changes from one part to the next.
    const QString siteProgram = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    constexpr int kVisitors = 400;
    double confirmRatio = 0;
    std::vector<double> oursTimes, bareTimes;
    double stall = 0;
    double mbPer1000 = 0;
    double pageStall = 0;
    double pageRss = 0;
    double pageRssAfter = 0;
    int waiting = 0;
    int lost = 0;
    int doubled = 0;
    {
        Bench::SimulatedSite sim;
        if (!sim.start(siteProgram, {"--visitors", QString::number(kVisitors), "--report-exits"}))
            return fail("no site");
        QTemporaryDir work;
        QDir::setCurrent(work.path()); // the journal and config.json go here
        Services services(Bench::siteServices(sim));
        if (!Bench::signIn(sim))
            return fail("no sign-in");
        if (!saveCameraSettings(sim))
            return fail("no settings");
        VisitorsListProvider &provider = SharedObjects::read<VisitorsListProvider>();
        if (Bench::run(provider.getVisitors(nullptr)).statusCode != 200 || provider.allVisitors()->size() != kVisitors)
            return fail("no list");
        const QList<qint64> ids = visitorIds();
        Exits &exits = SharedObjects::read<Exits>();
        if (!Bench::run(exits.open()))
            return fail("no journal");

        // The press to the confirmation, against the bare exit.
        qint64 confirmed = 0;
        QElapsedTimer clock;
        double confirmedMs = 0;
        QObject::connect(&exits, &Exits::told, &exits, [&](const Exits::Tell &tell) {
            if (tell.what == Exits::Told::Registered || tell.what == Exits::Told::RegisteredNoPicture) {
                confirmed = tell.visitorId;
                confirmedMs = double(clock.nsecsElapsed()) / 1e6;
            }
        });
        BareExit bare(sim, work.filePath(QStringLiteral("bare.sqlite")));
        const auto ourExit = [&](qint64 id) {
            Bench::run(exits.registerExit(nullptr, id));
            return confirmed == id;
        };
        constexpr int kRounds = 20;
        std::vector<double> ratios;
        int next = 0;
        for (int round = 0; round < kRounds; ++round) {
            double oursMs = 0;
            double bareMs = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (round + turn) % 2 == 0;
                clock.start();
                if (!(oursNow ? ourExit(ids[next++]) : bare.send(ids[next++])))
                    return fail("an exit was not registered");
                (oursNow ? oursMs : bareMs) = oursNow ? confirmedMs : double(clock.nsecsElapsed()) / 1e6;
                Bench::spin(50); // what follows a confirmation (the thumbnail, the copy) is not the next one's
            }
            ratios.push_back(oursMs / bareMs);
            oursTimes.push_back(oursMs);
            bareTimes.push_back(bareMs);
        }
        confirmRatio = Bench::median(ratios);

        // 100 exits pressed and journalled with their pictures, the UI thread watched.
        {
            StallMeter meter;
            for (int i = 0; i < 100; ++i)
                Bench::run(exits.registerExit(nullptr, ids[next++]));
            Bench::spin(500); // the last states and thumbnails written
            stall = meter.longest();
        }
        const QString path = services.journal().path();
        const double files = double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size());
        mbPer1000 = files / 1048576.0 / (kRounds + 100) * 1000.0;

        // The outage: 20 exits pressed over 60 s while the site's port is closed, then its return.
        sim.output(); // what came before
        ::kill(pid_t(sim.processId()), SIGUSR1);
        Bench::spin(500);
        QList<qint64> pressed;
        for (int i = 0; i < 20; ++i) {
            pressed << ids[next++];
            Bench::run(exits.registerExit(nullptr, pressed.last()));
            Bench::spin(2500);
        }
        waiting = exits.pendingCount();
        ::kill(pid_t(sim.processId()), SIGUSR2);
        for (int waited = 0; waited < 1800 && exits.pendingCount() > 0; ++waited)
            Bench::spin(100);
        const QByteArray output = sim.output();
        const QMap<qint64, int> registered = countLines(output, "exit");
        const QMap<qint64, int> again = countLines(output, "exit-not-found");
        for (const qint64 id : std::as_const(pressed)) {
            lost += registered.value(id) == 0;
            doubled += std::max(0, registered.value(id) - 1) + again.value(id);
        }
        sim.stop();
        QDir::setCurrent(temporary.path());
    }

    // SALIDAS on a day of 300 exits with 1080p pictures.
    {
        QTemporaryDir work;
        QDir::setCurrent(work.path());
        Services services;
        {
            const QByteArray picture = gatePicture();
            ExitJournal &journal = services.journal();
            if (!Bench::run(journal.open()))
                return fail("no journal for the page");
            const QDateTime now = QDateTime::currentDateTime();
            for (int i = 0; i < 300; ++i) {
                const auto id = Bench::run(journal.add({200000 + i, QStringLiteral("Visita %1").arg(i), QStringLiteral("ABC-%1").arg(i),
                                                        QStringLiteral("Calle Cedros %1").arg(i), now.addSecs(-120 * i), picture, {}, {}}));
                if (!id)
                    return fail("a record of the day was not written");
                Bench::run(journal.setState(*id, ExitJournal::State::Registered));
            }
        }
        QWidget window;
        window.resize(1280, 800);
        auto *stack = new PageStack(&window);
        stack->resize(window.size());
        auto *home = new QWidget;
        stack->push(home);
        window.show();
        Bench::spin(300);
        const double before = Bench::residentMb();
        {
            StallMeter meter;
            auto *page = new JournalPage;
            stack->push(page);
            QElapsedTimer waited;
            waited.start();
            while (!page->isComplete() && waited.elapsed() < 120000)
                Bench::spin(50);
            Bench::spin(300);
            pageStall = meter.longest();
            pageRss = std::max(meter.peakRss(), Bench::residentMb()) - before;
            stack->pop();
        }
        Bench::spin(1000);
        pageRssAfter = Bench::residentMb() - before;
        QDir::setCurrent(temporary.path()); // not a directory about to go: the next site starts from here
    }

    const int others = oneStuckOthersSent(siteProgram);

    std::printf("exit-confirm-ms: %.1f ms (target: informational) pass\n", Bench::median(oursTimes));
    std::printf("exit-bare-ms: %.1f ms (target: informational) pass\n", Bench::median(bareTimes));
    std::printf("exit-confirm-ratio: %.2f x (target: <= 1.2) %s\n", confirmRatio, confirmRatio <= 1.2 ? "pass" : "FAIL");
    std::printf("journal-ui-stall-ms: %.1f ms (target: < 16) %s\n", stall, stall < 16 ? "pass" : "FAIL");
    std::printf("journal-db-mb-per-1000-exits: %.1f MB (target: informational) pass\n", mbPer1000);
    std::printf("journal-page-stall-ms: %.1f ms (target: < 50) %s\n", pageStall, pageStall < 50 ? "pass" : "FAIL");
    std::printf("journal-page-rss-mb: %.1f MB (target: < 60) %s\n", pageRss, pageRss < 60 ? "pass" : "FAIL");
    std::printf("journal-page-rss-after-mb: %.1f MB (target: informational) pass\n", pageRssAfter);
    std::printf("outbox-exits-waiting-at-return: %d (target: informational) pass\n", waiting);
    std::printf("outbox-exits-lost: %d (target: 0) %s\n", lost, lost == 0 ? "pass" : "FAIL");
    std::printf("outbox-exits-doubled: %d (target: 0) %s\n", doubled, doubled == 0 ? "pass" : "FAIL");
    std::printf("outbox-one-stuck-others-sent: %d (target: 19) %s\n", others, others == 19 ? "pass" : "FAIL");
    return 0;
}
