// Players of the same stream share one session: against the real RTSP test camera, which
// counts the clients it serves.

#include "camera/camera_player.h"
#include "camera/gstreamer_session.h"
#include "models/stream_url.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "gstreamer_test_camera.h"
#include "test_clock.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {
const QString kUser = QStringLiteral("sesiones"); // its own credential store entry
const QString kPassword = QStringLiteral("clave-de-prueba");
} // namespace

class TstCameraSessions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Live<PlayerRegistry>> m_players;
    std::unique_ptr<GStreamerTestCamera> m_camera;
    StreamUrl url(const QString &password = kPassword) const { return m_camera->url(password); }

    // The camera panel's settings, pointing at the test camera.
    void saveSettings()
    {
        ConfigProvider config;
        awaitTask(config.setObjConfig(QStringLiteral("127.0.0.1"), kUser, kPassword, QString::number(m_camera->port()),
                                      QStringLiteral("80")));
    }

    static void waitUntilAllPlay(PlayerRecorder (&events)[3])
    {
        for (auto &recorded : events)
            QTRY_VERIFY_WITH_TIMEOUT(recorded.events.contains(QStringLiteral("playing")), 15000);
    }
    static PlayerOptions panel(int caching) { return PlayerOptions::cameraPanel(caching); }

private slots:
    void initTestCase()
    {
        m_camera = std::make_unique<GStreamerTestCamera>(kUser, kPassword);
        QVERIFY(m_camera->startWithGStreamerPlayers());
        m_players = std::make_unique<Live<PlayerRegistry>>(gstreamerEngines());
    }

    void cleanupTestCase()
    {
        m_camera.reset();
        m_players.reset();
    }

    void cleanup()
    {
        QTRY_COMPARE(GStreamerSession::count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_camera->clients(), 0, 10000);
        if (!m_camera->isRunning())
            QVERIFY(m_camera->start(m_camera->port()));
    }

    void sameStreamOneSession()
    {
        m_camera->resetMostClients();
        CameraPlayer first(40, panel(1000), QSize(500, 500));
        CameraPlayer second(41, panel(1000), QSize(500, 500));
        PlayerRecorder firstEvents(first);
        PlayerRecorder secondEvents(second);
        QSignalSpy firstFrames(&first, &CameraPlayer::frameChanged);
        QSignalSpy secondFrames(&second, &CameraPlayer::frameChanged);
        first.open(url());
        second.open(url());
        QTRY_VERIFY_WITH_TIMEOUT(!firstFrames.isEmpty() && !secondFrames.isEmpty(), 15000);
        QCOMPARE(firstEvents.events.mid(0, 2), (QStringList{"not playing", "playing"}));
        QCOMPARE(secondEvents.events.mid(0, 2), (QStringList{"not playing", "playing"}));
        QCOMPARE(GStreamerSession::count(), 1);
        QCOMPARE(m_camera->mostClients(), 1);
        // One picture, shown by both without a copy.
        QTRY_VERIFY(first.frame().constBits() == second.frame().constBits() || first.frame().cacheKey() == second.frame().cacheKey());
        QCOMPARE(first.frame().size(), QSize(500, 500));

        // Other options: a second session.
        CameraPlayer third(42, panel(500), QSize(500, 500));
        QSignalSpy thirdFrames(&third, &CameraPlayer::frameChanged);
        third.open(url());
        QTRY_VERIFY_WITH_TIMEOUT(!thirdFrames.isEmpty(), 15000);
        QCOMPARE(GStreamerSession::count(), 2);
        QCOMPARE(m_camera->mostClients(), 2);
    }

    void aPlayerJoiningAPlayingStreamHasItsPictureAtOnce()
    {
        CameraPlayer first(43, panel(1000), QSize(500, 500));
        QSignalSpy firstFrames(&first, &CameraPlayer::frameChanged);
        first.open(url());
        QTRY_VERIFY_WITH_TIMEOUT(!firstFrames.isEmpty(), 15000);
        CameraPlayer late(44, panel(1000), QSize(500, 500));
        QSignalSpy lateFrames(&late, &CameraPlayer::frameChanged);
        QElapsedTimer clock;
        clock.start();
        late.open(url());
        QVERIFY(lateFrames.wait(2000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(GStreamerSession::count(), 1);
    }

    void aPlayerThatOpensAnotherStreamLeavesTheOthersAlone()
    {
        CameraPlayer stays(45, panel(1000), QSize(500, 500));
        CameraPlayer leaves(46, panel(1000), QSize(500, 500));
        PlayerRecorder staysEvents(stays);
        QSignalSpy staysFrames(&stays, &CameraPlayer::frameChanged);
        stays.open(url());
        leaves.open(url());
        QTRY_VERIFY_WITH_TIMEOUT(!staysFrames.isEmpty(), 15000);
        PlayerRecorder leavesEvents(leaves);
        leaves.open(url(QStringLiteral("otra-clave"))); // refused
        QTRY_VERIFY_WITH_TIMEOUT(leavesEvents.events.contains(QStringLiteral("error")), 15000);
        const int framesBefore = int(staysFrames.size());
        QTRY_VERIFY_WITH_TIMEOUT(staysFrames.size() > framesBefore + 5, 10000);
        QVERIFY(!staysEvents.events.contains(QStringLiteral("error")));
        QCOMPARE(staysEvents.events.last(), QStringLiteral("playing"));
        leaves.stop();
        QTRY_COMPARE(GStreamerSession::count(), 1);
    }

    // The camera goes away and comes back: each player hears of it, the recovery starts each
    // session once per step (two sessions, three players), and all play again.
    void theCameraGoesAndComesBack()
    {
        ScopedWorkDir dir;
        saveSettings();
        FastClock clock(3); // the recovery's pace, three times as fast
        const Clock::Registration liveClock(clock);
        CameraViewProvider provider;
        awaitTask(provider.init());
        PlayerRecorder events[3] = {PlayerRecorder(*provider.player0()), PlayerRecorder(*provider.player1()),
                                    PlayerRecorder(*provider.player2())};
        awaitTask(provider.connectCameras());
        waitUntilAllPlay(events);
        QCOMPARE(GStreamerSession::count(), 2);
        QCOMPARE(m_camera->clients(), 2);

        for (auto &recorded : events)
            recorded.events.clear();
        const int startsBefore = GStreamerSession::starts();
        m_camera->stop();
        QTRY_VERIFY_WITH_TIMEOUT(events[0].events.count(QStringLiteral("error")) >= 4, 15000);
        for (auto &recorded : events) {
            const qsizetype error = recorded.events.indexOf(QStringLiteral("error"));
            QVERIFY(error >= 0);
            QCOMPARE(recorded.events.value(error + 1), QStringLiteral("not playing"));
        }
        const int starts = GStreamerSession::starts() - startsBefore;
        const int steps = int(events[0].events.count(QStringLiteral("error")));
        // Each step starts each of the two streams once: never three, never a storm.
        QVERIFY2(starts <= 2 * steps + 2, qPrintable(QStringLiteral("%1 starts for %2 steps").arg(starts).arg(steps)));

        QVERIFY(m_camera->start(m_camera->port()));
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(events[i].events.last() == QLatin1String("playing"),
                                      qPrintable(QStringLiteral("player %1: %2").arg(i).arg(events[i].events.join(", "))), 20000);
        QCOMPARE(GStreamerSession::count(), 2);
    }

    // A camera away for a long while (rebooted at night) costs no descriptors: every failed
    // stream is rebuilt, and all of the old one goes. When it returns, all three play again
    // within the recovery's longest pause.
    void aCameraAwayCostsNoDescriptors()
    {
        ScopedWorkDir dir;
        saveSettings();
        FastClock clock(5); // the pace five times as fast: five times the rebuilds in the time
        const Clock::Registration liveClock(clock);
        CameraViewProvider provider;
        awaitTask(provider.init());
        PlayerRecorder events[3] = {PlayerRecorder(*provider.player0()), PlayerRecorder(*provider.player1()),
                                    PlayerRecorder(*provider.player2())};
        awaitTask(provider.connectCameras());
        waitUntilAllPlay(events);

        // Under a low limit on descriptors, as a leak would meet sooner or later.
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit usual = limit;
        limit.rlim_cur = std::min<rlim_t>(160, limit.rlim_max);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        const auto restore = qScopeGuard([usual] { ::setrlimit(RLIMIT_NOFILE, &usual); });
        m_camera->stop();
        QTRY_VERIFY_WITH_TIMEOUT(events[0].events.count(QStringLiteral("error")) >= 3, 15000);
        const int before = openDescriptors();
        const int startsBefore = GStreamerSession::starts();
        // The streams rebuilt many times over: a leak of one a rebuild would show.
        QTRY_VERIFY_WITH_TIMEOUT(GStreamerSession::starts() - startsBefore >= 10, 30000);
        const int after = openDescriptors();
        QVERIFY2(after - before < 10, qPrintable(QStringLiteral("%1 descriptors, then %2").arg(before).arg(after)));

        for (auto &recorded : events)
            recorded.events.clear();
        QVERIFY(m_camera->start(m_camera->port()));
        QElapsedTimer back;
        back.start();
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(events[i].events.contains(QStringLiteral("playing")), 10000);
        QVERIFY2(back.elapsed() < 7000, qPrintable(QString::number(back.elapsed())));
    }

    void theSignInPlayerSharesNothingOnceStopped()
    {
        CameraPlayer signIn(1, {}, {});
        QSignalSpy signInFrames(&signIn, &CameraPlayer::frameChanged);
        signIn.open(url());
        QTRY_VERIFY_WITH_TIMEOUT(!signInFrames.isEmpty(), 15000);
        CameraPlayer main(1, panel(1000), QSize(500, 500)); // takes the id over
        QSignalSpy mainFrames(&main, &CameraPlayer::frameChanged);
        main.open(url());
        QTRY_VERIFY_WITH_TIMEOUT(!mainFrames.isEmpty(), 15000);
        QTRY_COMPARE(GStreamerSession::count(), 1); // the sign-in player's stream stopped with the takeover
        QTRY_COMPARE_WITH_TIMEOUT(m_camera->clients(), 1, 10000);
    }
};

QTEST_MAIN(TstCameraSessions)
#include "tst_camera_sessions.moc"
