// Sign-in on loopback against the simulated site (another process, with its RTSP camera):
// from the press of "Iniciar sesion" to the main page painted, without the time the camera's
// own stream takes to start (from the open to its verdict). Median of five.
#include "app/app_window.h"
#include "gstreamer_baseline.h"

#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"
#include "views/main/principal.h"
#include "views/signin/login.h"
#include "views/signin/sign_in.h"
#include "widgets/after_first_paint.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

// Signs in once to check the simulated site, then drives the real login page five times, filling
// its fields, submitting and running the event loop until the main page has painted. Signals from
// the sign-in and the page stack record three moments on one clock, from which each round's time
// is worked out. A round that lacks one of them ends the whole run with exit code 1.
int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GST_DEBUG", "0");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Bench::SimulatedSite sim;
    const bool started = sim.start(QString::fromLocal8Bit(argv[1]));
    // Optional because the services are built from the running site's details, so they can only be
    // made once it has started; they then last for all the rounds.
    std::optional<Services> services;
    if (started)
        services.emplace(Bench::siteServices(sim, {.engines = Bench::gstreamerEngines()}));
    if (!started || !Bench::signIn(sim)) {
        std::printf("signin-ms: n/a ms (target: < 1000) FAIL\n");
        return 1;
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        // Each round signs in anew, with shared objects of its own.
        Live<SharedObjects> shared;
        shared->registerAll();
        // Declared after the shared objects, so that at the end of the round the window is
        // destroyed before them.
        AppWindow window;
        window.resize(1366, 860);
        PageStack *stack = window.pageStack();
        auto *login = new Login;
        stack->push(login);
        window.show();
        Bench::spin(300);
        // The order must follow the values of Login::Field, since the loop below turns the index 0
        // to 4 straight into a field.
        const QStringList values = {"127.0.0.1", QString::number(sim.number("rtspPort")), sim.text("cameraUser"),
                                    sim.text("cameraPassword"), QString::number(sim.number("relayPort"))};
        for (int i = 0; i < 5; ++i)
            login->field(Login::Field(i))->setText(values[i]);

        QElapsedTimer clock;
        // -1 marks a moment that has not come yet; 0 or more is nanoseconds since the clock
        // started.
        qint64 opened = -1, decided = -1, shown = -1;
        QObject::connect(login->signIn(), &SignIn::videoOpened, [&] { opened = clock.nsecsElapsed(); });
        QObject::connect(login->signIn(), &SignIn::videoDecided, [&](bool) { decided = clock.nsecsElapsed(); });
        QObject::connect(stack, &PageStack::pushed, [&](QWidget *page) {
            if (qobject_cast<Principal *>(page))
                runAfterFirstPaint(page, [&] { shown = clock.nsecsElapsed(); });
        });
        // Started before submit(), so that signals sent during the call itself already read a
        // running clock.
        clock.start();
        login->submit();
        QElapsedTimer limit;
        limit.start();
        while (shown < 0 && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (shown < 0 || opened < 0 || decided < 0) {
            std::printf("signin-ms: n/a ms (target: < 1000) FAIL\n");
            return 1;
        }
        // If the video opens at 200 ms, is decided at 600 ms and the page is painted at 900 ms,
        // the round counts 900 - 400 = 500 ms.
        times.push_back(double(shown - (decided - opened)) / 1e6);
        Bench::spin(500);
    }
    sim.stop();
    const double ms = Bench::median(times);
    std::printf("signin-ms: %.0f ms (target: < 1000) %s\n", ms, ms < 1000 ? "pass" : "FAIL");
    return 0;
}
