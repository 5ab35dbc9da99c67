// How long the UI thread stops answering while a visitor list just under the reply cap is
// fetched, read and taken (against the simulated site in another process): the longest
// gap between the ticks of a 2 ms timer during each fetch, median of five fetches.
#include "providers/visitors_list_provider.h"
#include "site_server.h"
#include "site_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // As many generated visitors as fit in 97 % of the cap.
    const double perVisitor = double(SiteSim::generatedVisitors(2000).dump().size()) / 2000.0;
    const int count = int(double(kMaxApiReplyBytes) * 0.97 / perVisitor);

    Bench::SimulatedSite sim;
    const bool started = sim.start(QString::fromLocal8Bit(argv[1]), {"--visitors", QString::number(count)});
    std::optional<Services> services;
    if (started)
        services.emplace(Bench::siteServices(sim));
    if (!started || !Bench::signIn(sim)) {
        std::printf("list-near-cap-ui-stall-ms: n/a ms (target: < 100) FAIL\n");
        return 1;
    }

    VisitorsListProvider provider;
    std::vector<double> stalls;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticks.start(2);
        const ApiResponse response = Bench::run(provider.getVisitors(nullptr));
        ticks.stop();
        if (response.statusCode != 200 || provider.allVisitors()->size() != count) {
            std::printf("list-near-cap-ui-stall-ms: n/a ms (target: < 100) FAIL\n");
            return 1;
        }
        stalls.push_back(double(longest) / 1e6);
    }
    sim.stop();
    const double stall = Bench::median(stalls);
    std::printf("list-near-cap-visitors: %d visitors (target: informational) pass\n", count);
    std::printf("list-near-cap-ui-stall-ms: %.1f ms (target: < 100) %s\n", stall, stall < 100 ? "pass" : "FAIL");
    return 0;
}
