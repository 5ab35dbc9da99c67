// The simulated site: the access-control server's HTTPS API on 127.0.0.1, for the demo and
// the tests. It writes its certificate and, when absent, site.json (demo settings in clear,
// for test use only) into --state-dir, prints "ready" and runs until SIGTERM or SIGINT.
// SIGUSR1 and SIGUSR2 take its API away and bring it back.

#include "camera_snapshot_server.h"
#include "rtsp_camera.h"
#include "site_server.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs three local servers (the API, the camera snapshots and the RTSP video) from one
// SiteSettings value under a Qt event loop. main loads or makes the settings, takes the ports from
// the command line, starts the servers in turn and puts each port in use back into the settings.
// Only then is site.json saved, and "ready" is printed last, so whoever waits for that line can
// read the file. Signals reach the event loop through this socket pair: onSignal writes to end 1
// and a notifier in main reads end 0.
int g_signalPipe[2];

// Runs in signal context, where only async-signal-safe calls are allowed: write is one, Qt calls
// are not. The real work therefore waits for the notifier in main.
void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Takes the four texts from an existing site.json and fills in whatever is absent or unfit, so a
// second run on the same directory keeps its keys. Ports are not read back, since main sets them
// from the command line. Nothing is written here; that is left to saveSettings.
SiteSettings loadOrCreateSettings(const QString &path)
{
    SiteSettings settings;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // The last argument turns exceptions off: malformed text gives a discarded value, for
        // which is_object() is false, so each field reads as empty and is made anew.
        const auto document = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        const auto text = [&](const char *key) {
            // The document is const, so [] must not be given an absent key, and get<std::string>()
            // throws on another type. All three checks have to come first.
            return document.is_object() && document.contains(key) && document[key].is_string()
                       ? QString::fromStdString(document[key].get<std::string>())
                       : QString();
        };
        settings.apiKey = text("apiKey");
        settings.loginKey = text("loginKey");
        settings.cameraUser = text("cameraUser");
        settings.cameraPassword = text("cameraPassword");
    }
    // Length is the only test for the two keys: an apiKey of 65 characters is replaced, while one
    // of 66 is kept whatever it contains.
    if (settings.apiKey.size() != 66)
        settings.apiKey = SiteSim::randomKey(66);
    if (settings.loginKey.size() != 100)
        settings.loginKey = SiteSim::randomKey(100);
    if (settings.cameraUser.isEmpty())
        settings.cameraUser = QStringLiteral("admin");
    if (settings.cameraPassword.isEmpty())
        settings.cameraPassword = QStringLiteral("cam-") + SiteSim::randomKey(8);
    return settings;
}

// Returns false when the file cannot be opened, is written short or cannot be put in place. The
// ports saved are those in the argument, so call it after the servers have started.
bool saveSettings(const QString &path, const SiteSettings &s)
{
    nlohmann::ordered_json document = {
        {"apiKey", s.apiKey.toStdString()},         {"loginKey", s.loginKey.toStdString()},
        {"cameraUser", s.cameraUser.toStdString()}, {"cameraPassword", s.cameraPassword.toStdString()},
        {"apiPort", s.apiPort},                     {"relayPort", s.relayPort},
        {"rtspPort", s.rtspPort},
    };
    // QSaveFile writes to a temporary file and replaces the target at commit(). A reader sees the
    // old file or the new one, and an early return leaves the old one standing.
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(document.dump(2)) + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Set before commit(), so that the keys do not appear under the final name with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    // Whoever started the simulated site (a test, a benchmark, the demo script) may die
    // without stopping it; it goes with them rather than holding its ports.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The platform plugin is chosen while QGuiApplication is constructed, so this must come first.
    // Offscreen needs no display, and a GUI application is needed because the plates are drawn
    // with fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("site-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated site for the exit-booth program (127.0.0.1 only)."));
    parser.addHelpOption();
    const QCommandLineOption stateDir(QStringLiteral("state-dir"), QStringLiteral("Directory for certificate and site.json."), QStringLiteral("DIR"));
    const QCommandLineOption apiPort(QStringLiteral("api-port"), QStringLiteral("HTTPS API port."), QStringLiteral("N"), QStringLiteral("10002"));
    const QCommandLineOption relayPort(QStringLiteral("relay-port"), QStringLiteral("Camera snapshot (HTTP) port."), QStringLiteral("N"), QStringLiteral("10080"));
    const QCommandLineOption rtspPort(QStringLiteral("rtsp-port"), QStringLiteral("Camera RTSP port."), QStringLiteral("N"), QStringLiteral("10554"));
    const QCommandLineOption visitors(QStringLiteral("visitors"), QStringLiteral("Serve N generated visitors instead of the seed list."), QStringLiteral("N"));
    const QCommandLineOption reportExits(QStringLiteral("report-exits"), QStringLiteral("Print a line for every exit registered: \"exit ID PICTURE-BYTES\", and for one of a visitor not inside: \"exit-not-found ID\"."));
    const QCommandLineOption loseAnswer(QStringLiteral("lose-answer-of"), QStringLiteral("Register the first exit of visitor ID and never answer it."), QStringLiteral("ID"));
    const QCommandLineOption holdExits(QStringLiteral("hold-exits-of"), QStringLiteral("Read every exit of visitor ID and never answer it, nor register it."), QStringLiteral("ID"));
    const QCommandLineOption dropAnswer(QStringLiteral("drop-answer-of"), QStringLiteral("Register the first exit of visitor ID and drop its connection before the answer."), QStringLiteral("ID"));
    const QCommandLineOption refuseExits(QStringLiteral("refuse-exits-of"), QStringLiteral("Answer every exit of visitor ID with STATUS, without registering it."), QStringLiteral("ID:STATUS"));
    const QCommandLineOption badRecord(QStringLiteral("bad-record"), QStringLiteral("Send the record of visitor ID without its entry date: a record the program leaves out."), QStringLiteral("ID"));
    const QCommandLineOption reportPictures(QStringLiteral("report-pictures"), QStringLiteral("Print a line for every picture asked for: \"picture PATH\"."));
    const QCommandLineOption reportRequests(QStringLiteral("report-requests"), QStringLiteral("Print a line for every API request, \"request METHOD PATH\", and every snapshot answered, \"snapshot STATUS\"."));
    const QCommandLineOption showPlate(QStringLiteral("show-plate"), QStringLiteral("Draw the plate of visitor ID into the camera's video, as a car at the gate."), QStringLiteral("ID"));
    const QCommandLineOption platesEvery(QStringLiteral("plates-every"), QStringLiteral("A car arrives every N seconds and stays half of them: the plates of the visitors inside, in turn."), QStringLiteral("N"));
    parser.addOptions({stateDir, apiPort, relayPort, rtspPort, visitors, reportExits, loseAnswer, holdExits, dropAnswer,
                       refuseExits, badRecord, reportPictures, reportRequests, showPlate, platesEvery});
    // Ends the program itself for --help or an unknown option. Option values are still plain text
    // after this and are converted where they are used.
    parser.process(app);
    if (!parser.isSet(stateDir)) {
        QTextStream(stderr) << "site-sim: --state-dir is required\n";
        return 2;
    }

    const QDir dir(parser.value(stateDir));
    QDir().mkpath(dir.path());
    const QString certificatePath = dir.filePath(QStringLiteral("site-cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("site-key.pem"));
    QString error;
    if (!SiteSim::ensureCertificate(certificatePath, keyPath, &error)) {
        QTextStream(stderr) << "site-sim: cannot make a certificate: " << error << '\n';
        return 1;
    }

    SiteSettings settings = loadOrCreateSettings(dir.filePath(QStringLiteral("site.json")));
    settings.apiPort = quint16(parser.value(apiPort).toUInt());
    settings.relayPort = quint16(parser.value(relayPort).toUInt());
    settings.rtspPort = quint16(parser.value(rtspPort).toUInt());

    SiteServer site(settings, certificatePath, keyPath);
    // The visitor list and the answers are set up before site.start(), so no client can be given
    // the unaltered behaviour first.
    if (parser.isSet(visitors))
        site.setVisitors(SiteSim::generatedVisitors(parser.value(visitors).toInt()));
    if (parser.isSet(loseAnswer))
        site.loseAnswerOf(parser.value(loseAnswer).toLongLong());
    if (parser.isSet(holdExits))
        site.holdExitsOf(parser.value(holdExits).toLongLong());
    if (parser.isSet(dropAnswer))
        site.dropAnswerOf(parser.value(dropAnswer).toLongLong());
    if (parser.isSet(refuseExits)) {
        // "12:503" refuses visitor 12 with status 503; a bare "12" has no second part and falls
        // back to 409.
        const QStringList parts = parser.value(refuseExits).split(QLatin1Char(':'));
        site.refuseExitsOf(parts.value(0).toLongLong(), parts.value(1, QStringLiteral("409")).toInt());
    }
    if (parser.isSet(badRecord)) {
        // Edits a copy and hands it back whole. It has to follow --visitors, whose list it alters.
        // An ID that matches no record leaves the list as it was.
        nlohmann::ordered_json visitors = site.visitors();
        for (auto &visitor : visitors) {
            if (visitor.is_object() && visitor.contains("I") && visitor["I"] == parser.value(badRecord).toLongLong())
                visitor.erase("FI");
        }
        site.setVisitors(std::move(visitors));
    }
    if (!site.start()) {
        QTextStream(stderr) << "site-sim: cannot listen on 127.0.0.1:" << settings.apiPort << '\n';
        return 1;
    }
    // The port in use replaces the one asked for, here and for the two servers below. When a
    // server was asked for port 0 and picked a free one, site.json must carry the real number.
    settings.apiPort = site.port();
    if (parser.isSet(reportPictures)) {
        QObject::connect(&site, &SiteServer::pictureRequested, &site, [](const QByteArray &path) {
            // Qt::endl flushes, so a process reading through a pipe gets each line as it happens.
            QTextStream(stdout) << "picture " << path << Qt::endl;
        });
    }
    if (parser.isSet(reportExits)) {
        QObject::connect(&site, &SiteServer::exitRegistered, &site, [](qint64 id, qsizetype pictureBytes) {
            QTextStream(stdout) << "exit " << id << ' ' << pictureBytes << Qt::endl;
        });
        QObject::connect(&site, &SiteServer::exitNotFound, &site, [](qint64 id) {
            QTextStream(stdout) << "exit-not-found " << id << Qt::endl;
        });
    }
    // The snapshots and the video take the same user and password, so the one pair in site.json
    // opens both.
    CameraSnapshotServer snapshots(settings.cameraUser, settings.cameraPassword);
    if (!snapshots.start(settings.relayPort)) {
        QTextStream(stderr) << "site-sim: cannot listen on 127.0.0.1:" << settings.relayPort << '\n';
        return 1;
    }
    settings.relayPort = snapshots.port();
    if (parser.isSet(reportRequests)) {
        QObject::connect(&site, &SiteServer::requested, &site, [](const QByteArray &method, const QByteArray &path) {
            // An empty path is printed as a word, which keeps three fields in the line for a
            // reader that splits on spaces.
            QTextStream(stdout) << "request " << method << ' ' << (path.isEmpty() ? QByteArray("<base>") : path) << Qt::endl;
        });
        QObject::connect(&snapshots, &CameraSnapshotServer::answered, &snapshots, [](int status) {
            QTextStream(stdout) << "snapshot " << status << Qt::endl;
        });
    }
    // Serves from a thread of its own with a GLib loop, so clients can connect as soon as start()
    // returns, before exec() runs.
    RtspCamera video(settings.cameraUser, settings.cameraPassword);
    if (!video.start(settings.rtspPort)) {
        QTextStream(stderr) << "site-sim: cannot serve RTSP on 127.0.0.1:" << settings.rtspPort << '\n';
        return 1;
    }
    settings.rtspPort = video.port();
    // The plates of the visitors inside, in their order, for the cars at the gate.
    QHash<qint64, QString> plateOf;
    QStringList plates;
    for (const auto &visitor : site.visitors()) {
        const auto plate = visitor.find("M");
        // Records with an absent, non-text or empty plate are skipped. One with a plate but no
        // integer "I" still joins the list, though --show-plate cannot pick it.
        if (plate == visitor.end() || !plate->is_string() || plate->get<std::string>().empty())
            continue;
        const QString text = QString::fromStdString(plate->get<std::string>());
        if (visitor.contains("I") && visitor["I"].is_number_integer())
            plateOf.insert(visitor["I"].get<qint64>(), text);
        plates << text;
    }
    // Must follow video.start(), because setPlate does nothing without a running loop. An ID that
    // is unknown or has no plate yields an empty string, which shows no plate.
    if (parser.isSet(showPlate))
        video.setPlate(plateOf.value(parser.value(showPlate).toLongLong()));
    QTimer cars;
    // With no plates the timer is not started: the remainder by plates.size() would divide by
    // zero.
    if (parser.isSet(platesEvery) && !plates.isEmpty()) {
        // Half of N seconds in milliseconds: 10 gives 5000. Zero, a negative number or unreadable
        // text counts as 1 and gives 500.
        const int half = std::max(1, parser.value(platesEvery).toInt()) * 500;
        int next = 0;
        bool atTheGate = false;
        QObject::connect(&cars, &QTimer::timeout, &cars, [&video, &plates, &next, &atTheGate] {
            atTheGate = !atTheGate;
            video.setPlate(atTheGate ? plates.at(next++ % plates.size()) : QString());
        });
        cars.start(half);
    }
    if (parser.isSet(reportRequests)) {
        // Also needs the started camera, since the callback is stored in its loop. It is called
        // with the current count when a client connects and again when one closes.
        video.setClientsChanged([](int clients) {
            // The camera's own thread: a line of its own, written whole.
            const QByteArray line = "rtsp-clients " + QByteArray::number(clients) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        });
    }
    if (!saveSettings(dir.filePath(QStringLiteral("site.json")), settings)) {
        QTextStream(stderr) << "site-sim: cannot write site.json\n";
        return 1;
    }

    // Comes before the handlers are installed: until then both descriptors are 0, and onSignal
    // would write its byte to standard input.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // A site that goes away and comes back as it was: SIGUSR1 closes its port and every
    // connection (a client is refused), SIGUSR2 opens the port again; the visitors and the
    // exits registered stay.
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGUSR2, onSignal);
    // Moves the handling into the event loop, where Qt calls are allowed.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&site] {
        char number = 0;
        // Takes one byte per activation. If two signals arrive close together, the descriptor
        // stays readable and the notifier fires again for the second.
        if (::read(g_signalPipe[0], &number, 1) != 1)
            return;
        if (number == SIGUSR1) {
            site.stop();
            QTextStream(stdout) << "stopped" << Qt::endl;
        } else if (number == SIGUSR2) {
            // A failed start is reported but does not end the program, so a later SIGUSR2 can try
            // again.
            QTextStream(stdout) << (site.start() ? "started" : "not started") << Qt::endl;
        } else {
            // SIGTERM and SIGINT both end here. Leaving through exec() lets main return and
            // destroy its locals, and the camera's destructor then stops and joins its thread.
            QCoreApplication::quit();
        }
    });

    QTextStream(stdout) << "ready" << Qt::endl;
    return QGuiApplication::exec();
}
