// The camera away for two minutes, as when it reboots at night: the three players of the
// main screen keep trying at their pace, and the program's descriptors must stay as they
// were. Prints outage-fd-growth (descriptors after minus before) and the memory gained.

#include "app/services.h"
#include "bench_support.h"
#include "camera/camera_player.h"
#include "gstreamer_baseline.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qputenv("GST_DEBUG", "0");
    const auto fail = [](const char *what) {
        std::printf("outage-fd-growth: n/a fds (target: 0, pass <= 5) FAIL (%s)\n", what);
        return 1;
    };
    Services services({.engines = Bench::gstreamerEngines()});
    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1])))
        return fail("no site");
    const QString rtspPort = QString::number(sim.number("rtspPort"));
    QDir::setCurrent(sim.path(QString()));
    ConfigProvider config;
    Bench::run(config.setObjConfig(QStringLiteral("127.0.0.1"), sim.text("cameraUser"), sim.text("cameraPassword"),
                                   rtspPort, QStringLiteral("80")));
    CameraViewProvider provider;
    Bench::run(provider.init());
    Bench::run(provider.connectCameras());
    CameraPlayer *players[] = {provider.player0(), provider.player1(), provider.player2()};
    const auto allPlay = [&] { return players[0]->isPlaying() && players[1]->isPlaying() && players[2]->isPlaying(); };
    for (int waited = 0; waited < 300 && !allPlay(); ++waited)
        Bench::spin(100);
    if (!allPlay())
        return fail("no video");

    sim.stop(); // the camera goes away
    Bench::spin(10000); // every player has failed and is on its recovery's pace
    const int before = Bench::openDescriptors();
    const double rssBefore = Bench::residentMb();
    Bench::spin(qEnvironmentVariableIntValue("OUTAGE_BENCH_SECONDS") > 0
                    ? qEnvironmentVariableIntValue("OUTAGE_BENCH_SECONDS") * 1000
                    : 120000);
    const int growth = Bench::openDescriptors() - before;
    const double rssGrowth = Bench::residentMb() - rssBefore;
    std::printf("outage-fd-growth: %d fds (target: 0, pass <= 5) %s\n", growth, growth <= 5 ? "pass" : "FAIL");
    std::printf("outage-rss-growth-mb: %.1f MB (target: informational) pass\n", rssGrowth);
    return 0;
}
