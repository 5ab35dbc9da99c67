// The GStreamer engine against a real RTSP server (GStreamer's RTSP server library) on
// 127.0.0.1 with user and password.

#include "camera/camera_engine.h"
#include "camera/camera_player.h"
#include "models/stream_url.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "gstreamer_test_camera.h"
#include "test_clock.h"
#include "test_support.h"

#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Its own camera user: tests run side by side share one credential store.
const QString kUser = QStringLiteral("camara");
const QString kPassword = QStringLiteral("p@ss:w/rd");

} // namespace

class TstCameraGStreamer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Live<PlayerRegistry>> m_players;
    std::unique_ptr<GStreamerTestCamera> m_camera;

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

    void goodStreamPlaysAndDeliversFrames()
    {
        CameraPlayer player(10, CameraViewProvider::optionsFor(0), QSize(500, 500));
        PlayerRecorder recorder(player);
        QSignalSpy frames(&player, &CameraPlayer::frameChanged);
        player.open(m_camera->url(kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= 2, 15000);
        QCOMPARE(recorder.events.mid(0, 2), (QStringList{"not playing", "playing"}));
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 10000);
        QCOMPARE(player.frame().size(), QSize(500, 500));
    }

    void refusedStreams_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("closedPort");
        QTest::newRow("wrong password") << "wrong" << false;
        QTest::newRow("closed port") << kPassword << true;
    }

    void refusedStreams()
    {
        QFETCH(QString, password);
        QFETCH(bool, closedPort);
        quint16 port = m_camera->port();
        if (closedPort)
            port = freePort();
        LogCapture log;
        CameraPlayer player(11, CameraViewProvider::optionsFor(0), QSize(500, 500));
        PlayerRecorder recorder(player);
        QStringList errors;
        connect(&player, &CameraPlayer::errorOccurred, this, [&](const QString &text) { errors << text; });
        player.open(m_camera->url(password, port));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= 3, 15000);
        QCOMPARE(recorder.events.mid(0, 3), (QStringList{"not playing", "error", "not playing"}));
        const QString all = (log.lines() + errors).join(QLatin1Char('\n'));
        for (const QString &secret : {password, QString::fromLatin1(QUrl::toPercentEncoding(password))})
            QVERIFY2(!all.contains(secret), qPrintable(all));
    }

    void providerPlaysAllThreeAndComesBack()
    {
        ScopedWorkDir dir;
        ConfigProvider config;
        awaitTask(config.setObjConfig(QStringLiteral("127.0.0.1"), kUser, kPassword, QString::number(m_camera->port()),
                                      QStringLiteral("80")));
        FastClock clock(5); // the recovery's pace, five times as fast
        const Clock::Registration liveClock(clock);
        CameraViewProvider provider;
        CameraPlayer *players[] = {provider.player0(), provider.player1(), provider.player2()};
        bool playing[3] = {false, false, false};
        int errors[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            connect(players[i], &CameraPlayer::playbackStateChanged, this, [&, i](bool p) { playing[i] = p; });
            connect(players[i], &CameraPlayer::errorOccurred, this, [&, i] { ++errors[i]; });
        }
        awaitTask(provider.init());
        awaitTask(provider.connectCameras());
        QTRY_VERIFY_WITH_TIMEOUT(playing[0] && playing[1] && playing[2], 20000);

        // The camera goes away: the players fail and are re-opened at a pace, not in a loop.
        const quint16 port = m_camera->port();
        m_camera->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!playing[0] && !playing[1] && !playing[2], 30000);
        const int before = errors[0] + errors[1] + errors[2];
        QTest::qWait(2000);
        const int during = errors[0] + errors[1] + errors[2] - before;
        QVERIFY2(during <= 3 * 8, qPrintable(QString::number(during)));

        // It comes back on the same port: all three play again.
        QVERIFY(m_camera->start(port));
        QTRY_VERIFY_WITH_TIMEOUT(playing[0] && playing[1] && playing[2], 20000);
    }
};

QTEST_MAIN(TstCameraGStreamer)
#include "tst_camera_gstreamer.moc"
