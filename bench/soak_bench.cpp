// A shift's worth of work against the simulated site (another process): 1,000 exits, each
// with the camera's picture, and 1,000 list fetches, one after the other. Figures: exits
// that did not reach the site exactly once with their picture, growth of resident memory
// from the 100th to the 1,000th round, and file descriptors and temporary files left over.
#include "config/site_config.h"
#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit()); // before Qt reads it
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    constexpr int kRounds = 1000;
    const auto fail = [] {
        std::printf("soak-exits-lost: n/a (target: 0) FAIL\n");
        return 1;
    };

    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]), {"--visitors", QString::number(kRounds), "--report-exits"}))
        return fail();
    QTemporaryDir work;
    QDir::setCurrent(work.path()); // config.json and the journal go here
    Services services(Bench::siteServices(sim));
    if (!Bench::signIn(sim))
        return fail();
    ConfigProvider config;
    Bench::run(config.setObjConfig(QStringLiteral("127.0.0.1"), sim.text("cameraUser"), sim.text("cameraPassword"),
                                   QString::number(sim.number("rtspPort")), QString::number(sim.number("relayPort"))));

    VisitorsListProvider &provider = SharedObjects::read<VisitorsListProvider>();
    Exits &exits = SharedObjects::read<Exits>();
    if (Bench::run(provider.getVisitors(nullptr)).statusCode != 200 || provider.allVisitors()->size() != kRounds)
        return fail();
    QList<qint64> ids;
    for (const Visitor &v : *provider.allVisitors())
        ids << v.id;

    int failedCalls = 0;
    double rssAt100 = 0;
    int filesAt100 = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (Bench::run(exits.registerExit(nullptr, ids[round])).statusCode != 200)
            ++failedCalls;
        if (Bench::run(provider.getVisitors(nullptr)).statusCode != 200)
            ++failedCalls;
        if (round + 1 == 100) {
            rssAt100 = Bench::residentMb();
            filesAt100 = Bench::openDescriptors();
        }
    }
    const double growth = Bench::residentMb() - rssAt100;
    const int filesGrown = Bench::openDescriptors() - filesAt100;

    // Every exit reached the site once, with a picture.
    QMap<qint64, int> seen;
    int withoutPicture = 0;
    for (const QByteArray &line : sim.output().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[0] == "exit") {
            ++seen[words[1].toLongLong()];
            withoutPicture += words[2].toLongLong() == 0;
        }
    }
    int lost = withoutPicture;
    for (const qint64 id : ids)
        lost += seen.value(id) == 1 ? 0 : 1;
    lost = std::max(lost, failedCalls);
    const QStringList leftover = QDir(temporary.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    const int strayFiles = int(leftover.size()) - int(leftover.contains(QStringLiteral("temp_img.jpg")));
    sim.stop();

    std::printf("soak-exits-lost: %d (target: 0) %s\n", lost, lost == 0 ? "pass" : "FAIL");
    std::printf("soak-rss-growth-mb: %.1f MB (target: < 5) %s\n", growth, growth < 5 ? "pass" : "FAIL");
    std::printf("soak-fd-growth: %d (target: 0) %s\n", filesGrown, filesGrown <= 0 ? "pass" : "FAIL");
    std::printf("soak-stray-temp-files: %d (target: 0) %s\n", strayFiles, strayFiles == 0 ? "pass" : "FAIL");
    return 0;
}
