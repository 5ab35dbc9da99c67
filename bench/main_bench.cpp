// The main screen as a guard sees it, offscreen: three live views of the simulated camera
// (another process) and 10,000 visitors in the list. Figures:
//  - resident memory;
//  - how long key events wait for the UI thread while the video plays (99th percentile);
//  - the process's CPU with the screen up, against three bare GStreamer pipelines decoding
//    the same stream in another process over the same windows (median of the rounds);
//  - the same while a car with a plate comes to the gate every 10 s (the camera of a second
//    simulated site draws it), so that the screen reads plates.
#include "app/app_window.h"
#include "gstreamer_baseline.h"

#include "camera/camera_player.h"
#include "camera/gstreamer_engine.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "providers/login_provider.h"
#include "providers/plate_watch.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"
#include "views/main/principal.h"
#include "views/visitors/visitor_list_model.h"
#include "views/visitors/visitors_list.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>

namespace {

// The main screen, made and torn down as a whole, with shared objects of its own.
struct Screen
{
    std::unique_ptr<Live<SharedObjects>> shared = std::make_unique<Live<SharedObjects>>();
    std::unique_ptr<AppWindow> window = std::make_unique<AppWindow>();
    Principal *page = nullptr;

    explicit Screen()
    {
        (*shared)->registerAll();
        window->resize(1366, 860);
        page = new Principal;
        window->pageStack()->push(page);
        window->show();
    }
    ~Screen()
    {
        window.reset();
        shared.reset();
    }
    bool live() const
    {
        CameraViewProvider &cameras = SharedObjects::read<CameraViewProvider>();
        for (CameraPlayer *player : {cameras.player0(), cameras.player1(), cameras.player2()}) {
            if (!player->isPlaying() || !player->lastFrameAt())
                return false;
        }
        return page->visitors()->model()->rowCount() == 10000;
    }
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Times from posting a key event to its handling.
struct KeyProbe : QObject
{
    QElapsedTimer clock;
    QHash<QString, qint64> posted;
    std::vector<double> waits;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F12) {
            const QString tag = static_cast<QKeyEvent *>(event)->text();
            if (posted.contains(tag))
                waits.push_back(double(clock.nsecsElapsed() - posted.take(tag)) / 1e6);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GST_DEBUG", "0");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (Bench::BarePipelinesProcess::runIfAsked(argc, argv))
        return 0;
    const auto fail = [](const char *what) {
        std::printf("main-rss-mb: n/a MB (target: < 300) FAIL (%s)\n", what);
        return 1;
    };
    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]), {"--visitors", "10000"}))
        return fail("no site");
    Services services(Bench::siteServices(sim, {.engines = Bench::gstreamerEngines()}));
    if (!Bench::signIn(sim))
        return fail("no sign-in");
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const QString user = sim.text("cameraUser");
    const QString password = sim.text("cameraPassword");
    const QString rtspPort = QString::number(sim.number("rtspPort"));
    {
        Bench::run(SharedObjects::read<ConfigProvider>().setObjConfig(QStringLiteral("127.0.0.1"), user, password, rtspPort,
                                                                       QString::number(sim.number("relayPort"))));
    }
    const QString url = cameraStreamUrl(user, password, QStringLiteral("127.0.0.1"), rtspPort).text();

    constexpr int kRounds = 7;
    constexpr int kWindowMs = 5000;
    double ours = 0;
    double rss = 0;
    std::vector<double> keyWaits;
    int platesRead = 0; // by the screens of the rounds
    // Both sides at the same time, so that whatever else the machine does meanwhile weighs
    // on both: each round gives one ratio.
    const auto measure = [&](const QString &streamUrl, int rounds, int windowMs, std::vector<double> *ratios,
                             bool keepFigures) -> const char * {
        for (int round = 0; round < rounds; ++round) {
            Bench::BarePipelinesProcess baseline(streamUrl);
            if (!baseline.isRunning())
                return "no baseline";
            const int readBefore = PlateWatch::instance().platesRead();
            Screen screen;
            if (!waitUntil([&] { return screen.live(); }, 30000))
                return "the screen did not come up";
            Bench::spin(2000);
            if (keepFigures)
                rss = std::max(rss, Bench::residentMb());
            // Key events every 20 ms while the CPU is measured.
            KeyProbe probe;
            probe.clock.start();
            screen.page->installEventFilter(&probe);
            screen.page->setFocus();
            int sequence = 0;
            QTimer keys;
            keys.setTimerType(Qt::PreciseTimer);
            QObject::connect(&keys, &QTimer::timeout, [&] {
                const QString tag = QString::number(sequence++);
                probe.posted.insert(tag, probe.clock.nsecsElapsed());
                QCoreApplication::postEvent(screen.page, new QKeyEvent(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier, tag));
            });
            keys.start(20);
            const double bareStart = baseline.cpuSeconds();
            const double start = Bench::cpuSeconds();
            Bench::spin(windowMs);
            const double roundOurs = Bench::cpuSeconds() - start;
            const double roundBare = baseline.cpuSeconds() - bareStart;
            if (keepFigures)
                ours += roundOurs;
            if (roundBare > 0)
                ratios->push_back(roundOurs / roundBare);
            keys.stop();
            Bench::spin(100);
            if (keepFigures)
                keyWaits.insert(keyWaits.end(), probe.waits.begin(), probe.waits.end());
            platesRead += PlateWatch::instance().platesRead() - readBefore;
        }
        return nullptr;
    };
    std::vector<double> ratios;
    if (const char *problem = measure(url, kRounds, kWindowMs, &ratios, true))
        return fail(problem);

    // Cars at the gate: the camera of a second site (same account) shows a plate for 5 s
    // every 10 s; each window holds one car's coming and going.
    Bench::SimulatedSite cars;
    std::vector<double> readingRatios;
    platesRead = 0;
    if (cars.start(QString::fromLocal8Bit(argv[1]), {"--visitors", "10000", "--plates-every", "10"})) {
        const QString carsPort = QString::number(cars.number("rtspPort"));
        const QString carsUser = cars.text("cameraUser");
        const QString carsPassword = cars.text("cameraPassword");
        Bench::run(SharedObjects::read<ConfigProvider>().setObjConfig(QStringLiteral("127.0.0.1"), carsUser, carsPassword,
                                                                       carsPort, QString::number(cars.number("relayPort"))));
        const QString carsUrl = cameraStreamUrl(carsUser, carsPassword, QStringLiteral("127.0.0.1"), carsPort).text();
        if (const char *problem = measure(carsUrl, 4, 10000, &readingRatios, false))
            std::printf("main-cpu-ratio-reading: n/a x (target: <= 1.3) FAIL (%s)\n", problem);
        cars.stop();
    } else {
        std::printf("main-cpu-ratio-reading: n/a x (target: <= 1.3) FAIL (the camera with cars did not start)\n");
    }
    sim.stop();

    std::sort(keyWaits.begin(), keyWaits.end());
    const double p99 = keyWaits.empty() ? 1e9 : keyWaits[std::min(keyWaits.size() - 1, keyWaits.size() * 99 / 100)];
    const double ratio = ratios.empty() ? std::numeric_limits<double>::infinity() : Bench::median(ratios);
    std::printf("main-rss-mb: %.0f MB (target: < 300) %s\n", rss, rss < 300 ? "pass" : "FAIL");
    std::printf("main-key-latency-p99-ms: %.1f ms (target: < 50) %s\n", p99, p99 < 50 ? "pass" : "FAIL");
    std::printf("main-cpu-percent: %.1f %% (target: informational) pass\n", ours / (kRounds * kWindowMs / 1000.0) * 100);
    std::printf("main-cpu-ratio: %.2f x (target: <= 1.15) %s\n", ratio, ratio <= 1.15 ? "pass" : "FAIL");
    if (!readingRatios.empty()) {
        const double reading = Bench::median(readingRatios);
        std::printf("main-plates-read-per-minute: %.1f (target: informational) pass\n", platesRead / (4 * 10.0 / 60.0));
        std::printf("main-cpu-ratio-reading: %.2f x (target: <= 1.3) %s\n", reading, reading <= 1.3 && platesRead > 0 ? "pass" : "FAIL");
    }
    return 0;
}
