// The camera panel of the main screen against the real RTSP test camera and the simulated
// camera's snapshot: the three live views and their health, the still snapshot, its zoom and
// its failures.

#include "main_screen_test.h"
#include "camera_snapshot_server.h"
#include "providers/exits.h"
#include "providers/plate_watch.h"
#include "providers/visitors_list_provider.h"
#include "rtsp_camera.h"
#include "test_site.h"
#include "views/camera/zoom_buttons.h"
#include "views/main/header_bar.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "widgets/notice.h"
#include "widgets/zoomable_image_view.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString kUser = QStringLiteral("snapshots");
} // namespace

class TstSnapshotView : public MainScreenTest
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startWithTheCamera(kUser)); }
    void init() { m_fx.setUp(); }
    void cleanup() { tearDownWithTheCamera(); }


    void snapshotShowsAndCloses()
    {
        showMain(QSize(1366, 860));
        CameraView *cameras = m_page->cameras();
        QVERIFY(!cameras->showsSnapshot());
        VideoView *video = cameras->videoView(0);
        QTest::mouseClick(m_page->zoomButtons()->button(0), Qt::LeftButton);
        QTRY_VERIFY(cameras->showsSnapshot());
        QCOMPARE(m_fx.stack()->depth(), 1);
        QCOMPARE(cameras->snapshotView()->state(), ZoomableImageView::State::Shown);
        const qint64 first = cameras->snapshotView()->image().cacheKey();
        QCOMPARE(cameras->snapshotView()->scale(), cameras->snapshotView()->containScale());
        // The keyboard is on the picture: + and - zoom, 0 shows it whole again.
        ZoomableImageView *still = cameras->snapshotView();
        QCOMPARE(QApplication::focusWidget(), still);
        QCOMPARE(still->accessibleName(), QStringLiteral("Imagen de la cámara"));
        QTest::keyClick(still, Qt::Key_Plus);
        const double larger = still->scale();
        QVERIFY(larger > still->containScale());
        QTest::keyClick(still, Qt::Key_Minus);
        QVERIFY(still->scale() < larger);
        QTest::keyClick(still, Qt::Key_Plus);
        QTest::keyClick(still, Qt::Key_Plus);
        QTest::keyClick(still, Qt::Key_0);
        QCOMPARE(still->scale(), still->containScale());
        // The close button stands 16 pixels from the top and right edges.
        QToolButton *close = cameras->closeSnapshotButton();
        QCOMPARE(close->geometry().top(), 16);
        QCOMPARE(cameras->width() - close->geometry().right() - 1, 16);
        QTest::qWait(200);
        m_fx.window()->grab().save(artefact(QStringLiteral("main-snapshot.png")));

        // A second snapshot replaces the picture and stays in snapshot mode.
        QTest::qWait(1100); // the simulated camera's clock moves on
        QTest::mouseClick(m_page->zoomButtons()->button(1), Qt::LeftButton);
        QTRY_VERIFY(cameras->snapshotView()->image().cacheKey() != first);
        QVERIFY(cameras->showsSnapshot());

        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!cameras->showsSnapshot());
        QVERIFY(!SharedObjects::read<ConfigProvider>().pathImage().has_value());
        QCOMPARE(cameras->videoView(0), video); // the same views, never made again
    }

    void snapshotRefusedStaysOnTheVideo_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("reason");
        // The camera answered: the guard reads what it said, not that it was silent.
        QTest::newRow("401 again: no picture") << int(CameraSnapshotServer::Mode::RealmNotFirst) << 2
                                               << "la cámara rechazó el usuario o la contraseña";
        QTest::newRow("a picture without asking who") << int(CameraSnapshotServer::Mode::NoChallenge) << 1
                                                      << "la cámara no pidió usuario y contraseña";
        QTest::newRow("cut short") << int(CameraSnapshotServer::Mode::CutPicture) << 2 << "la cámara no respondió";
        QTest::newRow("not yet up") << int(CameraSnapshotServer::Mode::Unavailable) << 1
                                    << "la cámara respondió con el código 503";
    }

    void snapshotRefusedStaysOnTheVideo()
    {
        QFETCH(int, mode);
        QFETCH(int, requests);
        QFETCH(QString, reason);
        showMain(QSize(1366, 860));
        m_fx.snapshots().setMode(CameraSnapshotServer::Mode(mode));
        const int before = m_fx.snapshots().requestCount();
        QTest::mouseClick(m_page->zoomButtons()->button(0), Qt::LeftButton);
        QTRY_COMPARE(m_fx.snapshots().requestCount(), before + requests);
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        QTest::qWait(50);
        QVERIFY(!m_page->cameras()->showsSnapshot());
        // The guard is told, without a dialog to click away: a notice over the video, read
        // by a screen reader as an alert, that never takes the keyboard.
        Notice *notice = m_page->cameras()->snapshotNotice();
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("No se pudo obtener la imagen de la cámara: ") + reason);
        QCOMPARE(notice->focusPolicy(), Qt::NoFocus);
        QVERIFY(QApplication::focusWidget() != notice);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(notice);
        QCOMPARE(spoken->role(), QAccessible::AlertMessage);
        QCOMPARE(spoken->text(QAccessible::Name), notice->text());
        QVERIFY(m_page->cameras()->rect().contains(notice->geometry()));
    }

    // A snapshot that fails while another shows: the notice says so beside the close button,
    // never over it, and a click at the button's centre reaches it.
    void aSnapshotNoticeLeavesTheCloseButtonFree()
    {
        showMain(QSize(1366, 860));
        showASnapshot();
        m_fx.snapshots().setMode(CameraSnapshotServer::Mode::Unavailable);
        QTest::mouseClick(m_page->zoomButtons()->button(0), Qt::LeftButton);
        Notice *notice = m_page->cameras()->snapshotNotice();
        QTRY_VERIFY(notice->isVisible());
        QVERIFY(m_page->cameras()->showsSnapshot());
        auto *close = m_page->cameras()->findChild<QToolButton *>(QStringLiteral("closeSnapshot"));
        QVERIFY(close && close->isVisible());
        const QRect closeArea(close->mapTo(m_fx.window(), QPoint()), close->size());
        const QRect noticeArea(notice->mapTo(m_fx.window(), QPoint()), notice->size());
        QVERIFY2(!closeArea.intersects(noticeArea), "the notice covers the close button");
        QCOMPARE(m_fx.window()->childAt(closeArea.center()), close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!m_page->cameras()->showsSnapshot());
        m_fx.snapshots().setMode(CameraSnapshotServer::Mode::Digest);
    }

    void snapshotWithoutSettingsClosesItsWait()
    {
        showMain(QSize(1366, 860));
        QFile::remove(QStringLiteral("config.json"));
        QTest::mouseClick(m_page->zoomButtons()->button(0), Qt::LeftButton);
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        QVERIFY(!m_page->cameras()->showsSnapshot());
    }

    void bytesThatAreNotAPictureCanStillBeClosed()
    {
        showMain(QSize(1366, 860));
        ConfigProvider &config = SharedObjects::read<ConfigProvider>();
        config.setShowImageZoom(true);
        config.setPathImage(QImage::fromData(QByteArray("no es una imagen")));
        QTRY_VERIFY(m_page->cameras()->showsSnapshot());
        QCOMPARE(m_page->cameras()->snapshotView()->state(), ZoomableImageView::State::Failed);
        QTest::mouseClick(m_page->cameras()->closeSnapshotButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_page->cameras()->showsSnapshot());
    }

    void threeLiveViewsAndTheirHealth()
    {
        showMain(QSize(1366, 860));
        CameraView *cameras = m_page->cameras();
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(showsPicture(cameras->videoView(i)), 20000);
            QTRY_COMPARE(cameras->videoView(i)->badgeText(), QString());
        }
        QTest::qWait(300);
        m_fx.window()->grab().save(artefact(QStringLiteral("main-screen.png")));

        // The camera goes away: each view says so and counts down to the next try.
        m_fx.camera().stop();
        QTRY_VERIFY_WITH_TIMEOUT(cameras->videoView(0)->badgeText().startsWith(QStringLiteral("Sin señal: reconectando en ")), 15000);
        const QString first = cameras->videoView(0)->badgeText();
        QVERIFY(cameras->videoView(0)->badge()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(cameras->videoView(0)->badgeText() != first, 6000); // counting down, or trying again
        m_fx.window()->grab().save(artefact(QStringLiteral("main-no-signal.png")));

        // It comes back: the badges go.
        QVERIFY(m_fx.camera().start(m_fx.camera().port()));
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(cameras->videoView(i)->badgeText(), QString(), 30000);

        // The picture stops while the stream stays up: frozen.
        m_fx.camera().setFrozen(true);
        QTRY_COMPARE_WITH_TIMEOUT(cameras->videoView(0)->badgeText(), QStringLiteral("Imagen congelada"), 10000);
        m_fx.camera().setFrozen(false);
        QTRY_COMPARE_WITH_TIMEOUT(cameras->videoView(0)->badgeText(), QString(), 15000);
    }

    // The panel's first read of the settings fails: the views say why, nothing is opened
    // without its recovery, and once the settings read the panel starts the cameras by
    // itself. A later camera error is then met as always: its badge, and the video back.
    void camerasWaitForTheirSettings()
    {
        QVERIFY(QFile::rename(QStringLiteral("config.json"), QStringLiteral("config.json.aparte")));
        showMain(QSize(1366, 860));
        CameraView *cameras = m_page->cameras();
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(cameras->videoView(i)->badgeText().startsWith(QStringLiteral("Sin ajustes de la cámara: No existe config.json")),
                                      qPrintable(cameras->videoView(i)->badgeText()), 10000);
        QVERIFY(cameras->videoView(0)->badge()->isVisible());
        QVERIFY(cameras->videoView(1)->badge()->geometry().right() < cameras->videoView(1)->width());
        QTest::qWait(300);
        m_fx.window()->grab().save(artefact(QStringLiteral("main-no-settings.png")));

        QVERIFY(QFile::rename(QStringLiteral("config.json.aparte"), QStringLiteral("config.json")));
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(showsPicture(cameras->videoView(i)), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(cameras->videoView(i)->badgeText(), QString(), 10000);
        }

        m_fx.camera().stop();
        QTRY_VERIFY_WITH_TIMEOUT(cameras->videoView(0)->badgeText().startsWith(QStringLiteral("Sin señal: reconectando en ")), 15000);
        QVERIFY(m_fx.camera().start(m_fx.camera().port()));
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(cameras->videoView(i)->badgeText(), QString(), 30000);
    }
};

QTEST_MAIN(TstSnapshotView)
#include "tst_snapshot_view.moc"
