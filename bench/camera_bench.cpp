// Camera figures, against the simulated camera (site-sim, another process):
//  - CPU of the provider's three players in nine windows of 5 s, against three bare
//    GStreamer pipelines decoding the same stream to the same size in another process over
//    the same windows, and the RTSP sessions the camera serves meanwhile;
//  - time from open() to the first picture, alone and for a player that joins a stream that
//    already plays;
//  - CPU while the camera refuses connections (the cost of the recovery).
#include "app/services.h"
#include "gstreamer_baseline.h"

#include "models/stream_url.h"
#include "config/site_config.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// Milliseconds from open() to the player's first picture (15 s at the most).
double msToFirstPicture(CameraPlayer &player, const StreamUrl &url)
{
    QEventLoop loop;
    QObject::connect(&player, &CameraPlayer::frameChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    player.open(url);
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (Bench::BarePipelinesProcess::runIfAsked(argc, argv))
        return 0;
    qputenv("GST_DEBUG", "0");
    Services services({.engines = Bench::gstreamerEngines()});

    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]), {"--report-requests"})) {
        std::printf("camera-cpu-ratio: n/a x (target: <= 0.75) FAIL\n");
        return 1;
    }
    const QString user = sim.text("cameraUser");
    const QString password = sim.text("cameraPassword");
    const QString rtspPort = QString::number(sim.number("rtspPort"));
    const StreamUrl url = cameraStreamUrl(user, password, QStringLiteral("127.0.0.1"), rtspPort);

    constexpr int kRounds = 9;
    constexpr int kWindow = 5;
    const int window = qEnvironmentVariableIntValue("CAMERA_BENCH_WINDOW") > 0 ? qEnvironmentVariableIntValue("CAMERA_BENCH_WINDOW") : kWindow;
    const int seconds = kRounds * window;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(sim.path(QString()));
    ConfigProvider config;
    Bench::run(config.setObjConfig(QStringLiteral("127.0.0.1"), user, password, rtspPort, QStringLiteral("80")));
    double bare = 0;
    double ours = 0;
    int sessions = 0;
    // The clients the camera serves, from what it reported since the last look.
    int clients = 0;
    const auto mostClients = [&sim, &clients] {
        int most = clients;
        for (const QByteArray &line : sim.output().split('\n')) {
            if (line.startsWith("rtsp-clients ")) {
                clients = line.mid(13).toInt();
                most = std::max(most, clients);
            }
        }
        return most;
    };
    // Each round runs both sides at the same time, the bare pipelines in a process of their
    // own, and gives one ratio of the CPU each used over the same window: whatever else the
    // machine does meanwhile weighs on both. The median of the rounds is the figure.
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        Bench::BarePipelinesProcess baseline(url.text());
        if (!baseline.isRunning())
            break;
        CameraViewProvider provider;
        Bench::run(provider.init());
        Bench::run(provider.connectCameras());
        Bench::spin(4000); // both sides connected and decoding
        const double bareStart = baseline.cpuSeconds();
        const double start = Bench::cpuSeconds();
        Bench::spin(window * 1000);
        const double roundOurs = Bench::cpuSeconds() - start;
        const double roundBare = baseline.cpuSeconds() - bareStart;
        bare += roundBare;
        ours += roundOurs;
        if (roundBare > 0)
            ratios.push_back(roundOurs / roundBare);
    }
    // The sessions the camera serves for the three players, on their own.
    Bench::spin(1500); // the baseline's sessions close
    mostClients();
    clients = 0;
    {
        CameraViewProvider provider;
        Bench::run(provider.init());
        Bench::run(provider.connectCameras());
        Bench::spin(4000);
        sessions = mostClients();
    }

    // A player joining the stream of one that plays.
    std::vector<double> joining;
    {
        CameraPlayer playing(60, CameraViewProvider::optionsFor(0), QSize(500, 500));
        msToFirstPicture(playing, url);
        for (int i = 0; i < 5; ++i) {
            CameraPlayer player(61 + i, CameraViewProvider::optionsFor(0), QSize(500, 500));
            joining.push_back(msToFirstPicture(player, url));
        }
    }
    Bench::spin(1000);

    std::vector<double> firstFrame;
    for (int i = 0; i < 5; ++i) {
        CameraPlayer player(50 + i, CameraViewProvider::optionsFor(2), QSize(500, 500));
        firstFrame.push_back(msToFirstPicture(player, url));
    }

    // A camera that refuses connections: nothing listens on the RTSP port any more.
    sim.stop();
    double refusing = 0;
    {
        CameraViewProvider provider;
        Bench::run(provider.init());
        Bench::run(provider.connectCameras());
        Bench::spin(2000);
        const double start = Bench::cpuSeconds();
        Bench::spin(20000);
        refusing = (Bench::cpuSeconds() - start) / 20.0 * 100.0;
    }
    QDir::setCurrent(previous);

    // No round measured is a failure, not a ratio of 0.
    const double ratio = ratios.empty() ? std::numeric_limits<double>::infinity() : Bench::median(ratios);
    std::printf("camera-cpu-three-players-percent: %.1f %% (target: informational) pass\n", ours / seconds * 100.0);
    std::printf("camera-cpu-bare-pipelines-percent: %.1f %% (target: informational) pass\n", bare / seconds * 100.0);
    std::printf("camera-cpu-ratio: %.2f x (target: <= 0.75) %s\n", ratio, ratio <= 0.75 ? "pass" : "FAIL");
    std::printf("camera-sessions: %d (target: <= 2) %s\n", sessions, sessions <= 2 ? "pass" : "FAIL");
    std::printf("camera-open-to-first-frame-ms: %.0f ms (target: informational) pass\n", Bench::median(firstFrame));
    const double join = Bench::median(joining);
    std::printf("camera-join-first-frame-ms: %.1f ms (target: < 50) %s\n", join, join < 50 ? "pass" : "FAIL");
    std::printf("camera-refusing-cpu-percent: %.2f %% (target: < 5) %s\n", refusing, refusing < 5 ? "pass" : "FAIL");
    return 0;
}
