// The libVLC engine against a live MPEG-TS stream over TCP (this platform's libVLC has no
// RTSP client), served by gst-launch on 127.0.0.1.

#include "camera/camera_engine.h"
#include "camera/camera_player.h"
#include "camera/player_registry.h"
#include "camera/libvlc_engine.h"
#include "test_support.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
const PlayerOptions kOptions = [] {
    PlayerOptions options;
    options.noAudio = true;
    options.noStats = true;
    options.networkCachingMs = 300;
    return options;
}();

} // namespace

class TstCameraLibVlc : public QObject
{
    Q_OBJECT

private:
    QProcess m_source;
    std::unique_ptr<Live<PlayerRegistry>> m_players;
    quint16 m_port = 0;

private slots:
    void initTestCase()
    {
        if (!LibVlcEngine::accepts(kOptions))
            QSKIP("libVLC cannot start here");
        m_players = std::make_unique<Live<PlayerRegistry>>(
            [](const PlayerOptions &options, QSize size, CameraEngineSink *sink, FrameBuffer *frames) {
                return std::make_unique<LibVlcEngine>(options, size, sink, frames);
            });
        m_port = freePort();
        m_source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_source.start(QStringLiteral("gst-launch-1.0"),
                       QStringLiteral("-q videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=25/1 ! "
                                      "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! h264parse "
                                      "config-interval=1 ! mpegtsmux ! tcpserversink host=127.0.0.1 port=%1")
                           .arg(m_port)
                           .split(QLatin1Char(' ')));
        QVERIFY(m_source.waitForStarted(10000));
        QVERIFY(waitForPort(m_port, 15000));
    }

    void cleanupTestCase()
    {
        m_players.reset();
        m_source.kill();
        m_source.waitForFinished(5000);
    }

    void playsAndDeliversFramesOfTheRequestedSize()
    {
        CameraPlayer player(20, kOptions, QSize(500, 500));
        PlayerRecorder recorder(player);
        QSignalSpy frames(&player, &CameraPlayer::frameChanged);
        player.open(StreamUrl::fromText(QStringLiteral("tcp://127.0.0.1:%1").arg(m_port)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains(QStringLiteral("playing")), 15000);
        QCOMPARE(recorder.events.first(), QStringLiteral("not playing"));
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 15000);
        QCOMPARE(player.frame().size(), QSize(500, 500));
    }

    void refusedConnectionGivesTheErrorEvents()
    {
        const quint16 closed = freePort();
        LogCapture log;
        CameraPlayer player(21, kOptions, QSize(500, 500));
        PlayerRecorder recorder(player);
        player.open(StreamUrl::fromText(QStringLiteral("tcp://camuser:s3cretpw@127.0.0.1:%1").arg(closed)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains(QStringLiteral("error"))
                                     && recorder.events.last() == QLatin1String("not playing"),
                                 15000);
        QVERIFY(!recorder.events.contains(QStringLiteral("playing")));
        // libVLC names the media in its error; the credentials never reach the log.
        const QString all = log.lines().join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(QStringLiteral("s3cretpw")) && !all.contains(QStringLiteral("camuser")), qPrintable(all));
    }
};

QTEST_MAIN(TstCameraLibVlc)
#include "tst_camera_libvlc.moc"
