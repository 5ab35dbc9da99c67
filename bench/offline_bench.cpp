// A booth that starts without its site server, against the simulated site (another process,
// 10,000 visitors, with its RTSP camera):
//   offline-start-ratio: from the press of "Iniciar sesion" to the main page painted on the
//     kept list of 10,000 visitors, the server refusing connections, against the same press
//     with the server up, in the same run (median of five each, the camera's own stream start
//     left out of both, as signin-ms does);
//   offline-return-s: from the server's return to the exits that waited meanwhile registered.
#include "app/app_window.h"
#include "gstreamer_baseline.h"

#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"
#include "views/main/principal.h"
#include "views/signin/login.h"
#include "views/signin/sign_in.h"
#include "views/visitors/visitor_list_model.h"
#include "views/visitors/visitors_list.h"
#include "widgets/after_first_paint.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kVisitors = 10000;

// One press of "Iniciar sesion" on a sign-in page of its own: the milliseconds to the main page
// painted with the list of 10,000 in it (fetched, or kept), less the camera's own start; -1
// when it did not come.
double signInOnce(const Bench::SimulatedSite &sim, Principal **shownPage = nullptr)
{
    AppWindow *window = new AppWindow;
    window->resize(1366, 860);
    PageStack *stack = window->pageStack();
    auto *login = new Login;
    stack->push(login);
    window->show();
    Bench::spin(300);
    const QStringList values = {"127.0.0.1", QString::number(sim.number("rtspPort")), sim.text("cameraUser"),
                                sim.text("cameraPassword"), QString::number(sim.number("relayPort"))};
    for (int i = 0; i < 5; ++i)
        login->field(Login::Field(i))->setText(values[i]);
    QElapsedTimer clock;
    qint64 opened = -1, decided = -1, shown = -1;
    Principal *page = nullptr;
    QObject::connect(login->signIn(), &SignIn::videoOpened, [&] { opened = clock.nsecsElapsed(); });
    QObject::connect(login->signIn(), &SignIn::videoDecided, [&](bool) { decided = clock.nsecsElapsed(); });
    QObject::connect(stack, &PageStack::pushed, [&](QWidget *pushed) {
        if (auto *principal = qobject_cast<Principal *>(pushed))
            page = principal;
    });
    clock.start();
    login->submit();
    QElapsedTimer limit;
    limit.start();
    // The rows there, and painted.
    while (shown < 0 && limit.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (page && page->visitors()->model()->rowCount() == kVisitors) {
            page->repaint();
            shown = clock.nsecsElapsed();
        }
    }
    if (shownPage)
        *shownPage = page;
    if (shown < 0 || opened < 0 || decided < 0)
        return -1;
    return double(shown - (decided - opened)) / 1e6;
}

// The site's API closed, and the booth as it is after a power cut: no token.
void away(const Bench::SimulatedSite &sim)
{
    ::kill(pid_t(sim.processId()), SIGUSR1);
    ClientRequest::instance().setAuthToken(QString());
    Bench::spin(300);
}

void back(const Bench::SimulatedSite &sim)
{
    ::kill(pid_t(sim.processId()), SIGUSR2);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GST_DEBUG", "0");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const auto fail = [](const char *what) {
        std::printf("offline-start-ratio: n/a x (target: <= 1.2) FAIL (%s)\n", what);
        return 1;
    };
    Bench::SimulatedSite sim;
    if (!sim.start(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(),
                   {"--visitors", QString::number(kVisitors), "--report-exits"}))
        return fail("no site");
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    Services services(Bench::siteServices(sim, {.engines = Bench::gstreamerEngines()}));
    if (!Bench::run(services.journal().open()))
        return fail("no journal");

    // The rounds, online and offline in turn, each with shared objects of its own; the first
    // online press leaves the list of 10,000 kept.
    std::vector<double> online, offline;
    for (int round = 0; round < 10; ++round) {
        const bool withServer = round % 2 == 0;
        Live<SharedObjects> shared;
        shared->registerAll();
        if (!withServer)
            away(sim);
        Principal *page = nullptr;
        const double ms = signInOnce(sim, &page);
        if (ms < 0 || !page)
            return fail("no main page");
        const auto rows = [page] { return page->visitors()->model()->rowCount(); };
        if (!withServer && rows() != kVisitors)
            return fail("the kept list was not shown");
        (withServer ? online : offline).push_back(ms);
        // The list the page fetches, and its keeping, before the next round.
        for (int waited = 0; waited < 300 && withServer && rows() != kVisitors; ++waited)
            Bench::spin(100);
        Bench::spin(1500);
        if (!withServer)
            back(sim);
        Bench::spin(300);
        delete page->window();
    }
    const double ratio = Bench::median(offline) / Bench::median(online);

    // The return: offline, five exits kept; the server back; the seconds until the site has
    // them all.
    double returnSeconds = -1;
    {
        Live<SharedObjects> shared;
        shared->registerAll();
        away(sim);
        Principal *page = nullptr;
        if (signInOnce(sim, &page) < 0 || !page)
            return fail("no main page offline");
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i)
            ids << page->visitors()->model()->visitor(i).id;
        Exits &exits = SharedObjects::read<Exits>();
        for (const qint64 id : ids)
            Bench::run(exits.registerExit(nullptr, id));
        if (exits.pendingCount() != 5)
            return fail("the exits did not wait");
        sim.output();
        back(sim);
        QElapsedTimer clock;
        clock.start();
        QByteArray output;
        const auto allThere = [&] {
            for (const qint64 id : ids) {
                if (!output.contains("exit " + QByteArray::number(id) + ' '))
                    return false;
            }
            return true;
        };
        while (!allThere() && clock.elapsed() < 120000) {
            Bench::spin(100);
            output += sim.output();
        }
        if (allThere())
            returnSeconds = double(clock.elapsed()) / 1000.0;
        delete page->window();
    }
    sim.stop();

    std::printf("offline-start-ms: %.0f ms (target: informational) pass\n", Bench::median(offline));
    std::printf("online-start-ms: %.0f ms (target: informational) pass\n", Bench::median(online));
    std::printf("offline-start-ratio: %.2f x (target: <= 1.2) %s\n", ratio, ratio <= 1.2 ? "pass" : "FAIL");
    std::printf("offline-return-s: %.1f s (target: <= 10) %s\n", returnSeconds,
                returnSeconds >= 0 && returnSeconds <= 10 ? "pass" : "FAIL");
    return 0;
}
