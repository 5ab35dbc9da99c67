// The player registry and the camera provider's handlers, with an engine stand-in: the
// cases here (events of a given id, a second init) cannot be forced from a real stream.

#include "camera/camera_engine.h"
#include "camera/camera_player.h"
#include "models/stream_url.h"
#include "widgets/video_view.h"
#include "config/credential_store.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "camera/player_registry.h"
#include "test_clock.h"
#include "test_support.h"

#include <QHBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

struct Call
{
    int player;
    QString what; // "open <url>" or "play"
};

QList<Call> g_calls;

FrameBuffer *g_lastFrames = nullptr;

class FakeEngine : public CameraEngine
{
public:
    explicit FakeEngine(int id) : m_id(id) {}
    void open(const QString &url) override { g_calls.append({m_id, QStringLiteral("open ") + url}); }
    void play() override { g_calls.append({m_id, QStringLiteral("play")}); }
    void stop() override { g_calls.append({m_id, QStringLiteral("stop")}); }

private:
    int m_id;
};

int g_nextId = 0;

QStringList callsOf(int player)
{
    QStringList list;
    for (const Call &c : g_calls) {
        if (c.player == player)
            list << c.what;
    }
    return list;
}

} // namespace

class TstCameraPlayer : public QObject
{
    Q_OBJECT

private:
    void saveConfig(const QString &password, const QString &port = QStringLiteral("554"))
    {
        ConfigProvider config;
        awaitTask(config.setObjConfig(QStringLiteral("10.0.0.5"), QStringLiteral("reproductor"), password, port,
                                      QStringLiteral("80")));
    }
    // Fake engines are numbered by the order players are made: 0, 1, 2 for the provider.
    std::unique_ptr<Live<PlayerRegistry>> m_players;

private slots:
    void init()
    {
        g_calls.clear();
        g_nextId = 0;
        m_players = std::make_unique<Live<PlayerRegistry>>([](const PlayerOptions &, QSize, CameraEngineSink *, FrameBuffer *frames) {
            g_lastFrames = frames;
            return std::make_unique<FakeEngine>(g_nextId++);
        });
    }
    void cleanup() { m_players.reset(); }

    void streamUrl_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "admin" << "pw" << "rtsp://admin:pw@10.0.0.5:554/cam/realmonitor?channel=1&subtype=0&unicast=true&proto=Onvif";
        QTest::newRow("@ : / encoded") << "ad:min" << "p@ss:w/rd" << "rtsp://ad%3Amin:p%40ss%3Aw%2Frd@10.0.0.5:554/cam/realmonitor?channel=1&subtype=0&unicast=true&proto=Onvif";
    }

    void streamUrl()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, url);
        QCOMPARE(cameraStreamUrl(user, password, QStringLiteral("10.0.0.5"), QStringLiteral("554")).text(), url);
        QCOMPARE(QUrl(url).host(), QStringLiteral("10.0.0.5"));
        QCOMPARE(QUrl(url).password(), password);
    }

    void panelPlayersOptions_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("arguments");
        const auto panel = [](const char *ms) {
            const QString n = QString::fromLatin1(ms);
            return QStringList{"--no-audio", "--rtsp-tcp", "--network-caching=" + n, "--rtsp-caching=" + n,
                               "--no-stats", "--tcp-caching=" + n, "--realrtsp-caching=" + n};
        };
        QTest::newRow("player 0") << 0 << panel("1000");
        QTest::newRow("player 1") << 1 << panel("1000");
        QTest::newRow("player 2 caches less") << 2 << panel("500");
    }

    void panelPlayersOptions()
    {
        QFETCH(int, id);
        QFETCH(QStringList, arguments);
        QCOMPARE(CameraViewProvider::optionsFor(id).libVlcArguments(), arguments);
        QCOMPARE(PlayerOptions().libVlcArguments(), QStringList()); // the sign-in player: none
        QCOMPARE(CameraViewProvider::optionsFor(0) == CameraViewProvider::optionsFor(1), true);
        QCOMPARE(CameraViewProvider::optionsFor(0) == CameraViewProvider::optionsFor(2), false);
    }

    void userInfoIsDroppedFromEngineTexts()
    {
        QCOMPARE(withoutUserInfo(QStringLiteral("Could not open rtsp://admin:p%40ss@10.0.0.5:554/cam x")),
                 QStringLiteral("Could not open rtsp://10.0.0.5:554/cam x"));
    }

    void newPlayerTakesTheIdsEvents()
    {
        CameraPlayer signIn(1);
        QSignalSpy oldEvents(&signIn, &CameraPlayer::playbackStateChanged);
        CameraPlayer main(1, {}, QSize(500, 500));
        QSignalSpy newEvents(&main, &CameraPlayer::playbackStateChanged);
        QCOMPARE(CameraPlayer::registered(1), &main);
        signIn.sinkForTesting()->engineState(CameraEngineSink::State::Playing);
        main.sinkForTesting()->engineState(CameraEngineSink::State::Playing);
        QTRY_COMPARE(newEvents.count(), 1);
        QTest::qWait(20);
        QCOMPARE(oldEvents.count(), 0);
        QCOMPARE(callsOf(0), QStringList{"stop"}); // the superseded player's stream is released
    }

    void eventsKeepTheirOrderAndMapping()
    {
        CameraPlayer player(7);
        QStringList seen;
        connect(&player, &CameraPlayer::playbackStateChanged, this, [&](bool p) { seen << (p ? "playing" : "not playing"); });
        connect(&player, &CameraPlayer::errorOccurred, this, [&](const QString &) { seen << "error"; });
        using S = CameraEngineSink::State;
        CameraEngineSink *sink = player.sinkForTesting();
        sink->engineState(S::Opening);
        sink->engineState(S::Playing);
        sink->engineState(S::EndReached);
        sink->engineError(QStringLiteral("x"));
        sink->engineState(S::Stopped);
        QTRY_COMPARE(seen, (QStringList{"not playing", "playing", "playing", "error", "not playing"}));
    }

    // Events of all players wait in one queue for the UI thread; a player that an earlier
    // event's handler deletes must hear nothing of what was queued for it.
    void aPlayerDeletedByAnEarlierEventHearsNothingMore()
    {
        auto first = std::make_unique<CameraPlayer>(8);
        auto *second = new CameraPlayer(9);
        QStringList seen;
        connect(first.get(), &CameraPlayer::playbackStateChanged, this, [&] {
            seen << "first";
            delete second;
            second = nullptr;
        });
        connect(second, &CameraPlayer::playbackStateChanged, this, [&] { seen << "second"; });
        connect(second, &CameraPlayer::frameChanged, this, [&] { seen << "second frame"; });
        using S = CameraEngineSink::State;
        CameraEngineSink *secondSink = second->sinkForTesting();
        first->sinkForTesting()->engineState(S::Playing);
        secondSink->engineState(S::Playing);
        secondSink->engineFrame();
        first->sinkForTesting()->engineState(S::Stopped);
        // The first player's later event still comes, after what was dropped.
        QTRY_COMPARE(seen, (QStringList{"first", "first"}));
        QTest::qWait(50);
        QCOMPARE(seen, (QStringList{"first", "first"}));
        QVERIFY(!second);
    }

    void providerOpensZeroTwoOneWithTheUrlReadAtThatCall()
    {
        ScopedWorkDir dir;
        saveConfig(QStringLiteral("first"));
        CameraViewProvider provider;
        awaitTask(provider.init());
        saveConfig(QStringLiteral("second"));
        awaitTask(provider.connectCameras());
        const QString second = cameraStreamUrl(QStringLiteral("reproductor"), QStringLiteral("second"), QStringLiteral("10.0.0.5"), QStringLiteral("554")).text();
        QStringList order;
        for (const Call &c : g_calls)
            order << QString::number(c.player) + QLatin1Char(' ') + c.what;
        QCOMPARE(order, (QStringList{"0 open " + second, "2 open " + second, "1 open " + second}));

        // The error handler keeps the URL that init read.
        g_calls.clear();
        provider.player2()->sinkForTesting()->engineError(QStringLiteral("lost"));
        const QString first = cameraStreamUrl(QStringLiteral("reproductor"), QStringLiteral("first"), QStringLiteral("10.0.0.5"), QStringLiteral("554")).text();
        QTRY_COMPARE(callsOf(2), QStringList{"open " + first});
        QCOMPARE(callsOf(0), QStringList());
        QCOMPARE(callsOf(1), QStringList());
    }

    void playbackHandler()
    {
        ScopedWorkDir dir;
        saveConfig(QStringLiteral("pw"));
        CameraViewProvider provider;
        awaitTask(provider.init());
        provider.player1()->sinkForTesting()->engineState(CameraEngineSink::State::Playing);
        QTest::qWait(20);
        QCOMPARE(callsOf(1), QStringList());
        provider.player1()->sinkForTesting()->engineState(CameraEngineSink::State::Stopped);
        QTRY_COMPARE(callsOf(1), QStringList{"play"});
    }

    void secondInitDoublesReactions()
    {
        ScopedWorkDir dir;
        saveConfig(QStringLiteral("pw"));
        CameraViewProvider provider;
        awaitTask(provider.init());
        awaitTask(provider.init());
        provider.player0()->sinkForTesting()->engineError(QStringLiteral("e"));
        QTRY_COMPARE(callsOf(0).size(), 2);
        QVERIFY(callsOf(0).first().startsWith(QLatin1String("open ")));
    }

    void missingSettingsStartNothing()
    {
        ScopedWorkDir dir;
        CameraViewProvider provider;
        QVERIFY(!awaitTask(provider.init()));
        QVERIFY(!awaitTask(provider.connectCameras()));
        for (CameraPlayer *player : {provider.player0(), provider.player1(), provider.player2()})
            QVERIFY2(player->heldBack().startsWith(QStringLiteral("Sin ajustes de la cámara: No existe config.json")),
                     qPrintable(player->heldBack()));
        provider.player0()->sinkForTesting()->engineError(QStringLiteral("e"));
        QTest::qWait(30);
        QCOMPARE(g_calls.size(), 0);

        // Readable later: the players are opened, and no longer said to be held back.
        saveConfig(QStringLiteral("pw"));
        QVERIFY(awaitTask(provider.init()));
        QVERIFY(awaitTask(provider.connectCameras()));
        QCOMPARE(provider.player0()->heldBack(), QString());
        QCOMPARE(callsOf(0).size(), 1);
    }

    void videoViewFitsThePictureOnBlack()
    {
        CameraPlayer player(30, {}, QSize(500, 500));
        VideoView view(&player);
        view.resize(300, 200);
        const QImage before = view.grab().toImage();
        QCOMPARE(before.pixelColor(150, 100), QColor(Qt::black));

        QImage &picture = g_lastFrames->backBuffer(QSize(500, 500));
        picture.fill(Qt::red);
        QVERIFY(g_lastFrames->publish());
        player.sinkForTesting()->engineFrame();
        QSignalSpy changed(&player, &CameraPlayer::frameChanged);
        QVERIFY(changed.wait(2000));
        const QImage shown = view.grab().toImage();
        // A square picture in a 300 x 200 box: 200 x 200 in the middle, black at the sides.
        QCOMPARE(shown.pixelColor(150, 100), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(60, 10), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(40, 100), QColor(Qt::black));
        QCOMPARE(shown.pixelColor(260, 100), QColor(Qt::black));
    }

    // An engine thread publishes, and reports the first picture not yet taken, as the real
    // engines do.
    static void publishPicture(CameraPlayer &player, FrameBuffer *frames, QColor colour)
    {
        QImage &picture = frames->backBuffer(QSize(500, 500));
        picture.fill(colour);
        if (frames->publish())
            player.sinkForTesting()->engineFrame();
    }

    // Pictures nobody listens to are counted and timed for the views and the health badge,
    // without a word to the UI thread; a listener that comes later still hears of the one
    // waiting, although the engine will report no other until it is taken.
    void aListenerThatComesLateHearsOfTheWaitingPicture()
    {
        CameraPlayer player(31, {}, QSize(500, 500));
        FrameBuffer *frames = g_lastFrames;
        QVERIFY(!player.lastFrameAt());
        const auto before = Clock::current().now();
        publishPicture(player, frames, Qt::red);
        publishPicture(player, frames, Qt::green);
        QCOMPARE(player.frameSerial(), quint64(2));
        QVERIFY(player.lastFrameAt() && *player.lastFrameAt() >= before);
        QCoreApplication::processEvents();

        QSignalSpy changed(&player, &CameraPlayer::frameChanged);
        QVERIFY(changed.wait(2000));
        QCOMPARE(player.frame().pixelColor(0, 0), QColor(Qt::green));
        publishPicture(player, frames, Qt::blue);
        QVERIFY(changed.wait(2000));
        QCOMPARE(changed.size(), 2);
    }

    // Shown views repaint on their own clock when their player has a picture they have not
    // painted, even when a listener took that picture first; a hidden view is left alone
    // until it shows.
    void shownViewsCatchUpOnTheirClock()
    {
        CameraPlayer player(32, {}, QSize(500, 500));
        FrameBuffer *frames = g_lastFrames;
        QSignalSpy changed(&player, &CameraPlayer::frameChanged);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *left = new VideoView(&player);
        auto *right = new VideoView(&player);
        layout->addWidget(left);
        layout->addWidget(right);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        right->hide();

        publishPicture(player, frames, Qt::red);
        QVERIFY(changed.wait(2000)); // the listener has taken it
        QTRY_VERIFY(!left->isBehind());
        QVERIFY(right->isBehind());
        QTest::qWait(120);
        QVERIFY(right->isBehind());
        right->show();
        QTRY_VERIFY(!right->isBehind());
    }

    void retryDelays()
    {
        const QList<int> expected = {0, 0, 1000, 2000, 4000, 5000, 5000};
        for (int failures = 0; failures < expected.size(); ++failures)
            QCOMPARE(int(CameraViewProvider::retryDelay(failures).count()), expected[failures]);
    }

    // A camera that refuses at once is re-opened at a pace: at once, then 1, 2, 4 and 5 s
    // apart, to the millisecond; once it plays, the next failure is answered at once again.
    // Both real engines report every open as "opening" (not playing) before its error: the
    // pace follows the errors all the same, not one step late.
    void refusedCameraIsReopenedAtAPace_data()
    {
        QTest::addColumn<bool>("openingFirst");
        QTest::newRow("opening, error, stopped") << true;
        QTest::newRow("error, stopped") << false;
    }

    void refusedCameraIsReopenedAtAPace()
    {
        QFETCH(bool, openingFirst);
        ManualClock clock;
        const Clock::Registration liveClock(clock);
        ScopedWorkDir dir;
        saveConfig(QStringLiteral("pw"));
        CameraViewProvider provider;
        awaitTask(provider.init());
        CameraEngineSink *sink = provider.player0()->sinkForTesting();
        const auto opens = [] { return int(callsOf(0).filter(QStringLiteral("open")).size()); };
        const auto refuse = [&] {
            if (openingFirst)
                sink->engineState(CameraEngineSink::State::Opening);
            sink->engineError(QStringLiteral("refused"));
            sink->engineState(CameraEngineSink::State::Stopped);
            QCoreApplication::processEvents(); // the events reach the player
        };
        refuse(); // the first open, by connectCameras, was refused
        QCOMPARE(opens(), 1);
        for (const std::chrono::milliseconds gap : {1000ms, 2000ms, 4000ms, 5000ms, 5000ms}) {
            refuse();
            const int before = opens();
            clock.advance(gap - 1ms);
            QCOMPARE(opens(), before);
            clock.advance(1ms);
            QCOMPARE(opens(), before + 1);
        }

        sink->engineState(CameraEngineSink::State::Playing);
        QCoreApplication::processEvents();
        const int before = opens();
        sink->engineError(QStringLiteral("lost"));
        QCoreApplication::processEvents();
        QCOMPARE(opens(), before + 1);
    }
};

QTEST_MAIN(TstCameraPlayer)
#include "tst_camera_player.moc"
