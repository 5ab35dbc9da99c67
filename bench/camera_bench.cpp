// Camera figures, against the simulated camera (site-sim, another process):
//  - CPU of the provider's three players in seven windows of 5 s, against three bare GStreamer pipelines
//    decoding the same stream to the same size, in the same run, and the RTSP sessions the
//    camera serves meanwhile;
//  - time from open() to the first picture, alone and for a player that joins a stream that
//    already plays;
//  - CPU while the camera refuses connections (the cost of the recovery).
// gst headers first: GLib uses "signals" as a name, Qt defines it as a macro.
#include <gst/gst.h>

#include "camera/camera_player.h"
#include "camera/gstreamer_engine.h"
#include "camera/stream_url.h"
#include "config/site_config.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The baseline: what decoding the stream to 500 x 500 costs with nothing of ours around it.
double barePipelinesCpu(const QString &url, int seconds)
{
    std::vector<GstElement *> pipelines;
    for (int i = 0; i < 3; ++i) {
        GstElement *p = gst_parse_launch(
            "rtspsrc name=source protocols=tcp latency=1000 ! decodebin ! videoconvert ! videoscale ! "
            "video/x-raw,format=BGRx,width=500,height=500,pixel-aspect-ratio=1/1 ! appsink max-buffers=1 drop=true sync=false",
            nullptr);
        GstElement *source = gst_bin_get_by_name(GST_BIN(p), "source");
        g_object_set(source, "location", url.toUtf8().constData(), nullptr);
        gst_object_unref(source);
        gst_element_set_state(p, GST_STATE_PLAYING);
        pipelines.push_back(p);
    }
    Bench::spin(3000); // connected and decoding
    const double start = Bench::cpuSeconds();
    Bench::spin(seconds * 1000);
    const double used = Bench::cpuSeconds() - start;
    for (GstElement *p : pipelines) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
    return used;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qputenv("GST_DEBUG", "0");
    GStreamerEngine::initialise();
    CameraPlayer::setEngineFactoryForTesting(
        [](const PlayerOptions &options, QSize size, CameraEngineSink *sink, FrameBuffer *frames) {
            return std::make_unique<GStreamerEngine>(options, size, sink, frames);
        });

    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]), {"--report-requests"})) {
        std::printf("camera-cpu-ratio: n/a x (target: <= 0.75) FAIL\n");
        return 1;
    }
    const QString user = sim.text("cameraUser");
    const QString password = sim.text("cameraPassword");
    const QString rtspPort = QString::number(sim.number("rtspPort"));
    const StreamUrl url = cameraStreamUrl(user, password, QStringLiteral("127.0.0.1"), rtspPort);

    constexpr int kRounds = 7;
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
    // Each round measures both sides, in turns that swap order, and gives one ratio; the
    // median of the rounds is the figure, so that one busy moment of the machine moves it
    // little.
    std::vector<double> ratios;
    const auto measureOurs = [&] {
        mostClients();
        clients = 0;
        CameraViewProvider provider;
        Bench::run(provider.init());
        Bench::run(provider.connectCameras());
        Bench::spin(3000);
        const double start = Bench::cpuSeconds();
        Bench::spin(window * 1000);
        const double used = Bench::cpuSeconds() - start;
        sessions = std::max(sessions, mostClients());
        return used;
    };
    for (int round = 0; round < kRounds; ++round) {
        double roundBare = 0;
        double roundOurs = 0;
        if (round % 2 == 0) {
            roundBare = barePipelinesCpu(url.text(), window);
            Bench::spin(1500); // the bare pipelines' sessions close
            roundOurs = measureOurs();
        } else {
            roundOurs = measureOurs();
            Bench::spin(1500);
            roundBare = barePipelinesCpu(url.text(), window);
        }
        bare += roundBare;
        ours += roundOurs;
        ratios.push_back(roundOurs / roundBare);
    }

    // A player joining the stream of one that plays.
    std::vector<double> joining;
    {
        CameraPlayer playing(60, CameraViewProvider::optionsFor(0), QSize(500, 500));
        QEventLoop started;
        QObject::connect(&playing, &CameraPlayer::frameChanged, &started, &QEventLoop::quit);
        QTimer::singleShot(15000, &started, &QEventLoop::quit);
        playing.open(url);
        started.exec();
        for (int i = 0; i < 5; ++i) {
            CameraPlayer player(61 + i, CameraViewProvider::optionsFor(0), QSize(500, 500));
            QEventLoop loop;
            QObject::connect(&player, &CameraPlayer::frameChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(15000, &loop, &QEventLoop::quit);
            QElapsedTimer clock;
            clock.start();
            player.open(url);
            loop.exec();
            joining.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    Bench::spin(1000);

    std::vector<double> firstFrame;
    for (int i = 0; i < 5; ++i) {
        CameraPlayer player(50 + i, CameraViewProvider::optionsFor(2), QSize(500, 500));
        QEventLoop loop;
        QObject::connect(&player, &CameraPlayer::frameChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        player.open(url);
        loop.exec();
        firstFrame.push_back(double(clock.elapsed()));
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

    const double ratio = Bench::median(ratios);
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
