// The booth's journal of exits and its outbox, against the simulated site (another process):
//   exit-confirm-ratio: from the press of "Reg. salida" to the confirmation, against the same
//     requests (the camera's two Digest requests and the POST) made bare with
//     QNetworkAccessManager, in the same run;
//   journal-ui-stall-ms: the UI thread's longest stop while 100 exits are journalled with
//     their pictures; journal-db-mb-per-1000-exits (for information);
//   outbox-exits-lost, outbox-exits-doubled: 20 exits pressed during a 60 s outage of the
//     site (its port closed), then its return.
#include "net/digest_challenge.h"
#include "providers/config_provider.h"
#include "providers/outbox.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMap>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <vector>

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
        });
        m_clock.start();
        m_timer.start(1);
    }
    double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = -1;
    double m_longest = 0;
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

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit()); // before Qt reads it
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const auto fail = [](const char *what) {
        std::printf("exit-confirm-ratio: n/a x (target: <= 1.2) FAIL (%s)\n", what);
        return 1;
    };
    constexpr int kVisitors = 200;
    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]), {"--visitors", QString::number(kVisitors), "--report-exits"}))
        return fail("no site");
    QTemporaryDir work;
    QDir::setCurrent(work.path()); // the journal and config.json go here
    Services services(Bench::siteServices(sim));
    if (!Bench::signIn(sim))
        return fail("no sign-in");
    const QString cameraUser = sim.text("cameraUser");
    const QString cameraPassword = sim.text("cameraPassword");
    const int relayPort = sim.number("relayPort");
    ConfigProvider config;
    Bench::run(config.setObjConfig(QStringLiteral("127.0.0.1"), cameraUser, cameraPassword,
                                   QString::number(sim.number("rtspPort")), QString::number(relayPort)));
    VisitorsListProvider &provider = SharedObjects::read<VisitorsListProvider>();
    if (Bench::run(provider.getVisitors(nullptr)).statusCode != 200 || provider.allVisitors()->size() != kVisitors)
        return fail("no list");
    QList<qint64> ids;
    for (const Visitor &v : *provider.allVisitors())
        ids << v.id;
    Outbox &outbox = services.outbox();
    if (!Bench::run(outbox.open()))
        return fail("no journal");
    outbox.resume();

    // The press to the confirmation, against the bare requests.
    // Ours ends at the confirmation (the notice's signal), not when the exit's work is all done.
    qint64 confirmed = 0;
    QElapsedTimer clock;
    double confirmedMs = 0;
    QObject::connect(&provider, &VisitorsListProvider::exitRegistered, &provider, [&](qint64 id) {
        confirmed = id;
        confirmedMs = double(clock.nsecsElapsed()) / 1e6;
    });
    // The camera's client starts afresh for every picture (as ours does); the site's keeps its
    // connection (as ours does).
    QNetworkAccessManager bare;
    QNetworkAccessManager bareSite;
    QObject::connect(&bare, &QNetworkAccessManager::authenticationRequired, &bare,
                     [&](QNetworkReply *, QAuthenticator *authenticator) {
                         authenticator->setUser(cameraUser);
                         authenticator->setPassword(cameraPassword);
                     });
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(QSslCertificate::fromPath(sim.path("site-cert.pem")).value(0));
    const QString base = ClientRequest::instance().baseUrl();
    const auto wait = [](QNetworkReply *reply) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        reply->deleteLater();
        return reply;
    };
    const auto bareExit = [&](qint64 id) {
        QNetworkRequest camera(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(relayPort).arg(kSnapshotPath)));
        // A camera asks again for every picture: no credentials kept from the last one.
        bare.clearAccessCache();
        QNetworkReply *picture = wait(bare.get(camera));
        const QByteArray bytes = picture->readAll();
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"I\""));
        field.setBody(QByteArray::number(id));
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"Im\"; filename=\"imagen.jpg\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        file.setBody(bytes);
        form->append(field);
        form->append(file);
        QNetworkRequest post(QUrl(base + QStringLiteral("Salida2")));
        post.setSslConfiguration(tls);
        post.setRawHeader("ptk", sim.text("apiKey").toLatin1());
        post.setRawHeader("token", ClientRequest::instance().token().toUtf8());
        QNetworkReply *reply = wait(bareSite.post(post, form));
        form->setParent(reply);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    };
    const auto ourExit = [&](qint64 id) {
        Bench::run(provider.registerExit(nullptr, id));
        return confirmed == id;
    };
    constexpr int kRounds = 20;
    std::vector<double> ratios, oursTimes, bareTimes;
    int next = 0;
    for (int round = 0; round < kRounds; ++round) {
        double oursMs = 0;
        double bareMs = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (round + turn) % 2 == 0;
            clock.start();
            if (!(oursNow ? ourExit(ids[next++]) : bareExit(ids[next++])))
                return fail("an exit was not registered");
            (oursNow ? oursMs : bareMs) = oursNow ? confirmedMs : double(clock.nsecsElapsed()) / 1e6;
        }
        ratios.push_back(oursMs / bareMs);
        oursTimes.push_back(oursMs);
        bareTimes.push_back(bareMs);
    }
    const double confirmRatio = Bench::median(ratios);

    // 100 exits journalled, with pictures, the UI thread watched.
    const QByteArray picture(15000, 'p'); // a camera picture's size
    double stall = 0;
    {
        StallMeter meter;
        for (int i = 0; i < 100; ++i) {
            ExitJournal::Exit exit{.visitorId = 900000 + i, .name = QStringLiteral("Visita de prueba"),
                                   .plate = QStringLiteral("ZZ-0000"), .destination = QStringLiteral("Calle Cedros 1"),
                                   .pressedAt = QDateTime::currentDateTime(), .picture = picture};
            const std::optional<qint64> record = Bench::run(outbox.keep(exit));
            if (!record)
                return fail("the journal refused an exit");
            ApiResponse answered;
            answered.statusCode = 200;
            outbox.settle(*record, exit, answered);
        }
        Bench::spin(500); // the last states written
        stall = meter.longest();
    }
    const QString path = work.filePath(ExitJournal::fileName());
    const double files = double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size());
    const int journalled = kRounds + 100; // ours of the confirmation rounds, and these
    const double mbPer1000 = files / 1048576.0 / journalled * 1000.0;

    // The outage: 20 exits pressed over 60 s while the site's port is closed, then its return.
    sim.output(); // what came before
    ::kill(pid_t(sim.processId()), SIGUSR1);
    Bench::spin(500);
    QList<qint64> pressed;
    for (int i = 0; i < 20; ++i) {
        pressed << ids[next++];
        Bench::run(provider.registerExit(nullptr, pressed.last()));
        Bench::spin(2500);
    }
    const int waiting = outbox.pendingCount();
    ::kill(pid_t(sim.processId()), SIGUSR2);
    for (int waited = 0; waited < 1800 && outbox.pendingCount() > 0; ++waited)
        Bench::spin(100);
    const QByteArray output = sim.output();
    const QMap<qint64, int> registered = countLines(output, "exit");
    const QMap<qint64, int> again = countLines(output, "exit-not-found");
    int lost = 0;
    int doubled = 0;
    for (const qint64 id : std::as_const(pressed)) {
        lost += registered.value(id) == 0;
        doubled += std::max(0, registered.value(id) - 1) + again.value(id);
    }
    sim.stop();

    std::printf("exit-confirm-ms: %.1f ms (target: informational) pass\n", Bench::median(oursTimes));
    std::printf("exit-bare-ms: %.1f ms (target: informational) pass\n", Bench::median(bareTimes));
    std::printf("exit-confirm-ratio: %.2f x (target: <= 1.2) %s\n", confirmRatio, confirmRatio <= 1.2 ? "pass" : "FAIL");
    std::printf("journal-ui-stall-ms: %.1f ms (target: < 16) %s\n", stall, stall < 16 ? "pass" : "FAIL");
    std::printf("journal-db-mb-per-1000-exits: %.1f MB (target: informational) pass\n", mbPer1000);
    std::printf("outbox-exits-waiting-at-return: %d (target: informational) pass\n", waiting);
    std::printf("outbox-exits-lost: %d (target: 0) %s\n", lost, lost == 0 ? "pass" : "FAIL");
    std::printf("outbox-exits-doubled: %d (target: 0) %s\n", doubled, doubled == 0 ? "pass" : "FAIL");
    return 0;
}
