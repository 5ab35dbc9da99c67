// The plate read at the gate on the main screen, against the real RTSP test camera (which
// draws a car's plate when told) on a clock the tests move: the watch's pace, the strip over
// the cameras, and what taking its suggestion does.

#include "main_screen_test.h"
#include "plates/plate_matcher.h"
#include "plates/plate_reader.h"
#include "providers/exits.h"
#include "providers/plate_watch.h"
#include "providers/visitors_list_provider.h"
#include "rtsp_camera.h"
#include "camera/camera_player.h"
#include "providers/camera_view_provider.h"
#include "test_clock.h"
#include "test_site.h"
#include "views/camera/plate_strip.h"
#include "views/camera/zoom_buttons.h"
#include "views/main/header_bar.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "widgets/input_text.h"
#include "widgets/notice.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString kUser = QStringLiteral("placas");
} // namespace

class TstPlateStrip : public MainScreenTest
{
    Q_OBJECT

private:
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();

    // The visitor of the list shown whose plate is `plate` (none: an empty one).
    Visitor listedWithPlate(const QString &plate) const
    {
        VisitorListModel *model = m_page->visitors()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->visitor(i).plate == plate)
                return model->visitor(i);
        }
        return {};
    }

    // A picture read as if the camera had just shown it; true once its reading is in.
    bool readAndWait(const QImage &picture)
    {
        QSignalSpy read(&PlateWatch::instance(), &PlateWatch::pictureRead);
        PlateWatch::instance().readNow(picture);
        return read.wait(30000);
    }
    // A second on the program's clock: how many pictures the watch handed to the reader
    // (each read to its end), -1 when a read did not end.
    int aSecond()
    {
        PlateWatch &watch = PlateWatch::instance();
        const int before = watch.picturesRead();
        QSignalSpy read(&watch, &PlateWatch::pictureRead);
        m_clock->advance(1000ms);
        const int handed = watch.picturesRead() - before;
        if (handed > 0 && read.isEmpty() && !read.wait(30000))
            return -1;
        return handed;
    }

private slots:
    void initTestCase()
    {
        if (PlateReader::engines().isEmpty())
            QSKIP("this build reads no plates");
        QVERIFY(startWithTheCamera(kUser, m_clock));
    }

    void init() { m_fx.setUp(); }
    void cleanup() { tearDownWithTheCamera(); }

    // While the main screen shows the video, the watch looks at it once a second on the
    // program's clock; it reads a car that came, once while it stays, and nothing while the
    // panel shows a snapshot instead of the video.
    void theWatchLooksOnceASecondAndReadsACarOnce()
    {
        showMain(QSize(1280, 800));
        PlateWatch &watch = PlateWatch::instance();
        QVERIFY(watch.isActive());
        CameraPlayer *player = SharedObjects::read<CameraViewProvider>().player0();
        QTRY_VERIFY_WITH_TIMEOUT(!player->frame().isNull(), 20000);
        // The first look takes the picture as it is: an empty gate.
        QVERIFY(aSecond() >= 0);
        m_fx.camera().setPlate(QStringLiteral("JKL-4567"));
        const quint64 shown = player->frameSerial();
        QTRY_VERIFY_WITH_TIMEOUT(player->frameSerial() > shown + 10, 10000); // the car is in the picture
        const int before = watch.picturesRead();
        m_clock->advance(999ms);
        QCoreApplication::processEvents();
        QCOMPARE(watch.picturesRead(), before); // nothing due yet
        QSignalSpy read(&watch, &PlateWatch::pictureRead);
        m_clock->advance(1ms);
        QCOMPARE(watch.picturesRead(), before + 1);
        QVERIFY(read.wait(30000));
        QTRY_VERIFY(m_page->plateStrip()->isVisible());
        // Read whole: the camera's plate is drawn to fit, whatever font the machine has.
        QCOMPARE(m_page->plateStrip()->text(), QStringLiteral("Placa JKL-4567: Roberto Sánchez Vidal (Calle Los Pinos 3)"));
        // The car waits at the gate: looked at, not read again.
        for (int second = 0; second < 3; ++second) {
            QTest::qWait(150);
            QCOMPARE(aSecond(), 0);
        }
        // A snapshot instead of the video: nothing is looked at.
        showASnapshot();
        m_fx.camera().setPlate(QString());
        QTest::qWait(300);
        QCOMPARE(aSecond(), 0);
    }

    // A reading that names a visitor though a character differs (the reader weighed the
    // visitor's 7 against the 8 it read) shows both: the guard sees what the camera read. A
    // car one character off whose reader was sure of it names nobody.
    void aReadingThatDiffersShowsWhatWasRead()
    {
        showMain(QSize(1280, 800));
        PlateStrip *strip = m_page->plateStrip();
        QVERIFY(strip);
        const Visitor visitor = listedWithPlate(QStringLiteral("JKL-4567"));
        QCOMPARE(visitor.plate, QStringLiteral("JKL-4567"));
        PlateReader::Reading reading;
        reading.text = QStringLiteral("JKL-4568");
        reading.doubts = QStringList(reading.text.size());
        reading.doubts.last() = QStringLiteral("7");
        PlateWatch::instance().offer(reading);
        QTRY_VERIFY(strip->isVisible());
        const QString expected = QStringLiteral("Placa JKL-4567, leída JKL-4568: %1 (%2)").arg(visitor.name, visitor.visitTo);
        QCOMPARE(strip->text(), expected);
        QCOMPARE(strip->accessibleName(), expected);
        // Read as listed, the plate is said once.
        PlateWatch::Suggestion exact = *PlateWatch::instance().suggestion();
        exact.read.clear();
        QCOMPARE(PlateWatch::text(exact), QStringLiteral("Placa JKL-4567: %1 (%2)").arg(visitor.name, visitor.visitTo));

        reading.text = QStringLiteral("JKL-4569");
        reading.doubts = QStringList(reading.text.size());
        PlateWatch::instance().offer(reading);
        QTRY_COMPARE(strip->text(), QStringLiteral("Placa JKL-4569: sin visitante dentro"));
    }

    // The camera reads a car's plate: the strip over the cameras names its visitor, and Enter
    // on it, F4 from anywhere or a click filters the list by the plate and puts the keyboard
    // on the visitor's "Reg. salida". The exit pressed then keeps the plate read.
    void aPlateReadAtTheGateFindsItsVisitor_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter on the strip") << "enter";
        QTest::newRow("F4 from anywhere") << "f4";
        QTest::newRow("a click") << "click";
    }

    void aPlateReadAtTheGateFindsItsVisitor()
    {
        QFETCH(QString, how);
        if (PlateReader::engines().isEmpty())
            QSKIP("this build reads no plates");
        showMain(QSize(1280, 800));
        PlateWatch *watch = &PlateWatch::instance();
        PlateStrip *strip = m_page->plateStrip();
        QVERIFY(strip);
        QVERIFY(watch->isActive());
        // "JKL-4567": one visitor's; "ABC-123" would be near "A-BC12" too, and still wins.
        const Visitor visitor = listedWithPlate(QStringLiteral("JKL-4567"));
        QCOMPARE(visitor.plate, QStringLiteral("JKL-4567"));

        QVERIFY(readAndWait(gateWithPlate(visitor.plate)));
        QVERIFY(strip->isVisible());
        const QString expected = QStringLiteral("Placa JKL-4567: %1 (%2)").arg(visitor.name, visitor.visitTo);
        QCOMPARE(strip->text(), expected);
        QCOMPARE(strip->accessibleName(), expected);
        QCOMPARE(strip->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // Over the camera panel, whole, inside the window.
        QVERIFY(m_page->cameras()->geometry().contains(strip->geometry()));

        if (how == QLatin1String("enter")) {
            strip->setFocus();
            QTest::keyClick(strip, Qt::Key_Return);
        } else if (how == QLatin1String("f4")) {
            m_page->visitors()->filterField()->editor()->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        } else {
            QTest::mouseClick(strip, Qt::LeftButton);
        }
        QTRY_COMPARE(SharedObjects::read<VisitorsListProvider>().filterController().text(), visitor.plate);
        VisitorListModel *model = m_page->visitors()->model();
        QTRY_COMPARE(model->rowCount(), 1);
        QCOMPARE(model->visitor(0).id, visitor.id);
        QVERIFY(!strip->isVisible());
        VisitorRow *shown = m_page->visitors()->list()->rowWidget(0);
        QVERIFY(shown);
        QTRY_COMPARE(QApplication::focusWidget(), shown->exitButton());
        QCOMPARE(watch->plateInView(), QStringLiteral("JKL-4567"));

        if (how != QLatin1String("enter"))
            return;
        QTest::keyClick(shown->exitButton(), Qt::Key_Return);
        QTRY_COMPARE(m_page->visitors()->exitNotice()->text(), QStringLiteral("Salida registrada: %1").arg(visitor.name));
        QTRY_COMPARE(awaitTask(m_fx.services().journal().since(QDateTime::currentDateTime().addSecs(-60))).size(), 1);
        const auto records = awaitTask(m_fx.services().journal().since(QDateTime::currentDateTime().addSecs(-60)));
        QCOMPARE(records.first().exit.plateRead, QStringLiteral("JKL-4567"));
    }

    // A plate nobody inside has, or no plate at all: the strip says so and filters nothing;
    // Escape puts it away.
    void aPlateOfNobodyInsideFiltersNothing()
    {
        if (PlateReader::engines().isEmpty())
            QSKIP("this build reads no plates");
        showMain(QSize(1024, 768));
        PlateWatch *watch = &PlateWatch::instance();
        PlateStrip *strip = m_page->plateStrip();
        QVERIFY(readAndWait(gateWithPlate(QString())));
        QVERIFY(!strip->isVisible());

        QVERIFY(readAndWait(gateWithPlate(QStringLiteral("WXY-905-T"))));
        QVERIFY(strip->isVisible());
        // The reading itself may differ by a character: what counts is that it names nobody.
        QVERIFY2(QRegularExpression(QStringLiteral("^Placa [A-Z0-9]{3}-[A-Z0-9]{3}-[A-Z0-9]: sin visitante dentro$"))
                     .match(strip->text())
                     .hasMatch(),
                 qPrintable(strip->text()));
        // Tab reaches it after the magnifiers, and the close button still comes last.
        const QList<QToolButton *> magnifiers = m_page->zoomButtons()->findChildren<QToolButton *>();
        QVERIFY(!magnifiers.isEmpty());
        magnifiers.last()->setFocus();
        QTest::keyClick(magnifiers.last(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), strip);
        QTest::keyClick(strip, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_page->header()->findChild<QToolButton *>(QStringLiteral("closeButton")));
        const int rows = m_page->visitors()->model()->rowCount();
        QTest::keyClick(m_fx.window(), Qt::Key_F4);
        QCoreApplication::processEvents();
        QVERIFY(SharedObjects::read<VisitorsListProvider>().filterController().text().isEmpty());
        QCOMPARE(m_page->visitors()->model()->rowCount(), rows);

        // The same car read again is no news; another car is.
        QVERIFY(readAndWait(gateWithPlate(QStringLiteral("PQR-77-1"))));
        QVERIFY(strip->isVisible());
        QVERIFY2(strip->text().startsWith(QStringLiteral("Placa PQR-77-1: ")), qPrintable(strip->text()));
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Escape);
        QVERIFY(!strip->isVisible());
        QVERIFY(!watch->suggestion());
        // The page still answers its keys.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_fx.window(), Qt::Key_F2);
        QTRY_COMPARE(QApplication::focusWidget(), m_page->visitors()->filterField()->editor());
    }
};

QTEST_MAIN(TstPlateStrip)
#include "tst_plate_strip.moc"
