// The main screen against the simulated site, the simulated camera's snapshot and the real
// RTSP test camera: layout, shortcuts, snapshots and the health of the three live views.

#include "screen_fixture.h"
#include "camera_snapshot_server.h"
#include "camera/camera_player.h"
#include "net/client_request.h"
#include "widgets/picture_service.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "providers/login_provider.h"
#include "providers/outbox.h"
#include "providers/plate_watch.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "rtsp_camera.h"
#include "test_site.h"
#include "views/camera/camera_view.h"
#include "views/camera/plate_strip.h"
#include "plates/plate_reader.h"
#include "views/camera/zoom_buttons.h"
#include "views/main/header_bar.h"
#include "views/main/principal.h"
#include "views/journal/journal_page.h"
#include "views/visitors/image_zoom.h"
#include "views/visitors/visitor_list_model.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "views/visitors/visitors_list.h"
#include "widgets/image_network.h"
#include "widgets/notice.h"
#include "widgets/rich_text_generator.h"
#include "widgets/button.h"
#include "widgets/metrics.h"
#include "widgets/input_text.h"
#include "widgets/page_stack.h"
#include "widgets/video_view.h"
#include "widgets/zoomable_image_view.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Its own camera user: tests run side by side share one credential store, keyed by
// address and user.
const QString kUser = QStringLiteral("principal");
const QString kPassword = QStringLiteral("p@ss:w0rd");

// Counts the F1 key events a widget itself receives.
struct KeyCounter : QObject
{
    int f1 = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1)
            ++f1;
        return false;
    }
};
} // namespace

class TstMainScreen : public QObject
{
    Q_OBJECT

private:
    ScreenFixture m_fx;
    Principal *m_page = nullptr;

    void showMain(QSize size)
    {
        m_page = new Principal;
        m_fx.show(m_page, size);
        QVERIFY(QTest::qWaitForWindowActive(m_fx.window()));
        QTRY_COMPARE(m_page->visitors()->model()->rowCount(), int(m_fx.site().visitors().size()));
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
    }

    int fetches() const
    {
        int count = 0;
        for (const RecordedRequest &r : m_fx.site().requests())
            count += r.path == "vst2";
        return count;
    }

    void resize(QSize size) { m_fx.resize(size); }
    // A snapshot in the camera panel, as one that came from the camera.
    void showASnapshot()
    {
        ConfigProvider &config = SharedObjects::read<ConfigProvider>();
        config.setShowImageZoom(true);
        config.setPathImage(QImage(QSize(64, 48), QImage::Format_RGB32));
        QTRY_VERIFY(m_page->cameras()->showsSnapshot());
    }

    QString artefact(const QString &name) const
    {
        QDir dir(buildDir() + QStringLiteral("/artifacts"));
        dir.mkpath(QStringLiteral("."));
        return dir.filePath(name);
    }

    // The test picture is a white ball and a clock on black: some of it is not black.
    static bool showsPicture(VideoView *view)
    {
        const QImage shown = view->grab().toImage();
        for (int y = 0; y < shown.height(); y += 3) {
            for (int x = 0; x < shown.width(); x += 3) {
                if (shown.pixelColor(x, y).lightness() > 128)
                    return true;
            }
        }
        return false;
    }

    void key(int key, QEvent::Type type, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_fx.window();
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(target, &event);
    }

private slots:
    void initTestCase()
    {
        PlayerRegistry::EngineFactory engines = gstreamerEngines();
        QVERIFY(engines);
        QVERIFY(m_fx.start({.cameraUser = kUser, .cameraPassword = kPassword, .rtspCamera = true, .engines = engines}));
    }

    void init() { m_fx.setUp(); }

    void cleanup()
    {
        m_fx.tearDown();
        m_fx.camera().setFrozen(false);
        if (!m_fx.camera().isRunning())
            QVERIFY(m_fx.camera().start(m_fx.camera().port()));
    }

    void layoutFollowsTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("header");
        QTest::addColumn<QList<int>>("columns");
        QTest::newRow("1000 x 800") << QSize(1000, 800) << 80 << QList<int>{350, 600, 50};
        QTest::newRow("1200 x 900") << QSize(1200, 900) << 90 << QList<int>{420, 720, 60};
        QTest::newRow("1600 x 1000") << QSize(1600, 1000) << 100 << QList<int>{560, 960, 80};
    }

    void layoutFollowsTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(int, header);
        QFETCH(QList<int>, columns);
        showMain(QSize(1000, 800));
        resize(window); // the layout follows every resize
        QCOMPARE(m_page->header()->height(), header);
        QCOMPARE(m_page->visitors()->width(), columns[0]);
        QCOMPARE(m_page->cameras()->width(), columns[1]);
        QCOMPARE(m_page->zoomButtons()->width(), columns[2]);
        QCOMPARE(m_page->visitors()->height(), window.height() - header);
        // Each camera column is 30 % of the window, less a small gap that tells the views
        // apart; players 1 and 2 share the right one.
        const int column = window.width() * 3 / 10;
        const auto *cameras = m_page->cameras();
        for (int view : {0, 1, 2})
            QVERIFY(std::abs(cameras->videoView(view)->width() - column) <= 4);
        QVERIFY(cameras->videoView(1)->x() - cameras->videoView(0)->geometry().right() > 2);
        QVERIFY(cameras->videoView(2)->y() - cameras->videoView(1)->geometry().bottom() > 2);
        QCOMPARE(cameras->videoView(2)->geometry().bottom(), cameras->videoView(0)->geometry().bottom());
        QCOMPARE(m_page->zoomButtons()->button(0)->height(), window.height() * 45 / 100);
    }

    void rowsNeverCoverTheirControls_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<int>("wholeRows"); // at least, in view at once
        using A = VisitorRow::Arrangement;
        QTest::newRow("1024 x 768") << QSize(1024, 768) << int(A::Stacked) << 1;
        QTest::newRow("1280 x 800") << QSize(1280, 800) << int(A::Compact) << 3;
        QTest::newRow("1366 x 768") << QSize(1366, 768) << int(A::Compact) << 3;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << int(A::Beside) << 4;
    }

    // On the screens booths have, and at twice the pixels (the same test runs again with
    // QT_SCALE_FACTOR=2): the fractions hold; nothing in a row lies over a control of the
    // row, and a click anywhere on a control reaches it; every line of details shows whole;
    // the details stand beside the pictures only where they have their room, else under them;
    // at the booths' usual sizes the guard sees three visitors or more at once.
    void rowsNeverCoverTheirControls()
    {
        QFETCH(QSize, window);
        QFETCH(int, arrangement);
        QFETCH(int, wholeRows);
        // Come from another size, as a window resized: each row laid out once already.
        showMain(window.width() == 1024 ? QSize(1366, 768) : QSize(1024, 768));
        resize(window);
        if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2)
            QCOMPARE(m_fx.window()->devicePixelRatio(), 2.0);
        QCOMPARE(m_page->header()->height(), int(std::lround(window.height() * 0.10)));
        QCOMPARE(m_page->visitors()->width(), int(std::lround(window.width() * 0.35)));
        QCOMPARE(m_page->cameras()->width(), int(std::lround(window.width() * 0.60)));
        QCOMPARE(m_page->zoomButtons()->width(), int(std::lround(window.width() * 0.05)));

        VisitorListView *list = m_page->visitors()->list();
        QTRY_VERIFY(!list->rowsInView().isEmpty());
        // The bar is always there: the rows' width never jumps under the guard's eyes.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        // Each row measured again once laid out for the new width.
        QTRY_VERIFY(std::ranges::all_of(list->rowsInView(), [list](int modelRow) {
            const VisitorRow *row = list->rowWidget(modelRow);
            return row->height() == row->heightForWidth(row->width());
        }));
        int whole = 0;
        for (const int modelRow : list->rowsInView()) {
            VisitorRow *row = list->rowWidget(modelRow);
            const QString who = QStringLiteral("row %1 at %2 px: ").arg(modelRow).arg(row->width());
            QVERIFY2(int(row->arrangement()) == arrangement,
                     qPrintable(who + QStringLiteral("details need %1 px").arg(VisitorRow::minimumDetailsWidth())));
            whole += list->viewport()->rect().contains(row->geometry());
            const auto inRow = [row](const QWidget *w) { return QRect(w->mapTo(row, QPoint()), w->size()); };
            for (QWidget *control : row->focusChain()) {
                const QRect area = inRow(control);
                QVERIFY2(row->rect().contains(area), qPrintable(who + control->accessibleName()));
                for (const QWidget *other : row->findChildren<QWidget *>()) {
                    if (other == control || !other->isVisible() || other->isAncestorOf(control) || control->isAncestorOf(other))
                        continue;
                    QVERIFY2(!inRow(other).intersects(area),
                             qPrintable(who + other->metaObject()->className() + QStringLiteral(" over ") + control->accessibleName()));
                }
                for (const QPoint at : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight(), area.center()}) {
                    const QWidget *hit = row->childAt(at);
                    QVERIFY2(hit == control || control->isAncestorOf(hit), qPrintable(who + control->accessibleName()));
                }
            }
            const QRect details = inRow(row->details());
            if (row->detailsStacked()) {
                QVERIFY(VisitorRow::detailsStackedFor(row->width()));
                for (QWidget *control : row->focusChain())
                    QVERIFY2(details.top() > inRow(control).bottom(), qPrintable(who));
            } else {
                QVERIFY2(details.width() >= VisitorRow::minimumDetailsWidth(), qPrintable(who + QString::number(details.width())));
            }
            int contentBottom = 0;
            for (RichTextGenerator *line : row->findChildren<RichTextGenerator *>()) {
                QVERIFY2(line->height() >= line->heightForWidth(line->width()), qPrintable(who + line->label()));
                QVERIFY2(row->rect().contains(inRow(line)), qPrintable(who + line->label()));
                contentBottom = std::max(contentBottom, inRow(line).bottom());
            }
            for (QWidget *control : row->focusChain())
                contentBottom = std::max(contentBottom, inRow(control).bottom());
            // No blank band under the content: the row is as tall as what it shows.
            QVERIFY2(row->height() - 1 - contentBottom <= Metrics::kRowPadding + 2,
                     qPrintable(who + QStringLiteral("%1 px tall, content ends at %2").arg(row->height()).arg(contentBottom)));
            // The entry date is never broken inside: at most it goes whole under its label.
            RichTextGenerator *date = row->findChildren<RichTextGenerator *>().at(1);
            const int lines = date->height() / QFontMetrics(date->font()).lineSpacing();
            QVERIFY2(lines <= 2, qPrintable(who + QString::number(date->height())));
        }
        QVERIFY2(whole >= wholeRows, qPrintable(QStringLiteral("%1 whole rows in view").arg(whole)));

        // The filter's label reads whole where there is room, and ends in an ellipsis where not.
        InputText *filter = m_page->visitors()->filterField();
        const QString label = QStringLiteral("Filtrar por nombre/dirección/placa/razón");
        if (window.width() >= 1280)
            QCOMPARE(filter->shownLabel(), label);
        else
            QVERIFY2(filter->shownLabel().endsWith(QChar(0x2026)), qPrintable(filter->shownLabel()));
        // The header's title is a heading, not small print.
        QVERIFY(m_page->header()->title()->font().pixelSize() >= 20);
        // For a person to look at.
        m_fx.window()->grab().save(artefact(QStringLiteral("main-%1x%2@%3x.png")
                                                .arg(window.width())
                                                .arg(window.height())
                                                .arg(m_fx.window()->devicePixelRatio())));
    }

    // The header says when the list shown came, and why the last fetch brought none.
    void theHeaderSaysHowTheListStands()
    {
        showMain(QSize(1366, 860));
        QLabel *status = m_page->header()->listStatus();
        QTRY_VERIFY(status->text().startsWith(QStringLiteral("Lista actualizada ")));
        const QString time = status->text().section(QLatin1Char(' '), 2);
        QVERIFY2(QTime::fromString(time, QStringLiteral("h:mm AP")).isValid(), qPrintable(time));
        QCOMPARE(status->focusPolicy(), Qt::NoFocus);

        m_fx.site().setFault(SiteServer::Fault::Status500);
        auto *refresh = m_page->header()->findChild<ButtonFace *>();
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE(status->text(), QStringLiteral("Lista sin actualizar: el servidor respondió con el código 500 (lista de las %1)").arg(time));
        QCOMPARE(status->accessibleName(), status->text());
        QTRY_COMPARE(m_fx.stack()->depth(), 1);

        m_fx.site().setFault(SiteServer::Fault::None);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY(status->text().startsWith(QStringLiteral("Lista actualizada ")));
    }

    // The booth's exits of the day: the header counts those that wait, F3 (or "SALIDAS") opens
    // them, the waiting one on top; a picture opens full size; Escape walks back.
    void theJournalPageShowsTheBoothsExits()
    {
        showMain(QSize(1366, 860));
        VisitorListView *list = m_page->visitors()->list();
        QTest::mouseClick(list->rowWidget(1)->exitButton(), Qt::LeftButton); // 4712, registered
        QTRY_COMPARE(m_page->visitors()->exitNotice()->text(), QStringLiteral("Salida registrada: José Martínez Peña"));
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        QLabel *pending = m_page->header()->pendingExits();
        QVERIFY(!pending->isVisible());
        // The site reads the next exit and drops it, and goes on failing: it waits.
        m_fx.site().setFault(SiteServer::Fault::CloseConnection);
        QCOMPARE(list->rowWidget(0)->visitorId(), 4711);
        QTest::mouseClick(list->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(pending->isVisible(), 20000);
        QCOMPARE(pending->text(), QStringLiteral("1 salida pendiente de envío"));
        QCOMPARE(pending->accessibleName(), pending->text());
        QCOMPARE(HeaderBar::pendingText(3), QStringLiteral("3 salidas pendientes de envío"));
        QTRY_COMPARE(m_fx.stack()->depth(), 1);

        QTest::keyClick(m_fx.window(), Qt::Key_F3);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("journalPage"));
        auto *journal = static_cast<JournalPage *>(m_fx.stack()->top());
        QTRY_COMPARE(journal->entries().size(), 2);
        const auto textOf = [](QWidget *entry) { return entry->findChild<QLabel *>()->accessibleName(); };
        QVERIFY2(textOf(journal->entries()[0]).contains(QStringLiteral("Ana Ruiz Delgado")), qPrintable(textOf(journal->entries()[0])));
        QVERIFY(textOf(journal->entries()[0]).endsWith(QStringLiteral("Pendiente de envío")));
        QVERIFY(textOf(journal->entries()[1]).contains(QStringLiteral("José Martínez Peña")));
        QVERIFY(textOf(journal->entries()[1]).endsWith(QStringLiteral("Registrada")));
        auto *picture = journal->entries()[0]->findChild<QToolButton *>();
        QVERIFY(picture);
        QCOMPARE(picture->accessibleName(), QStringLiteral("Foto de la salida de Ana Ruiz Delgado"));
        QCOMPARE(picture->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        picture->setFocus();
        QTest::keyClick(picture, Qt::Key_Return);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("imageZoom"));
        QVERIFY(!static_cast<ImageZoom *>(m_fx.stack()->top())->view()->image().isNull());
        QTest::keyClick(m_fx.stack()->top(), Qt::Key_Escape);
        QTRY_COMPARE(m_fx.stack()->top(), journal);
        QTest::keyClick(journal, Qt::Key_Escape);
        QTRY_COMPARE(m_fx.stack()->top(), m_page);
        // F3 over another page opens nothing more.
        QTest::mouseClick(m_page->header()->findChild<QWidget *>(QStringLiteral("journalButton"))->findChild<ButtonFace *>(),
                          Qt::LeftButton);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("journalPage"));
        QTest::keyClick(m_fx.window(), Qt::Key_F3);
        QCoreApplication::processEvents();
        QCOMPARE(m_fx.stack()->depth(), 2);
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QDateTime>("listTime");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("text");
        // The times as the rows write them, and the day when the list is not today's.
        const QDateTime at(QDate(2026, 12, 16), QTime(19, 5));
        const QDateTime yesterday(QDate(2026, 12, 15), QTime(23, 50));
        QTest::newRow("none yet") << QString() << QDateTime() << 0 << QString();
        QTest::newRow("fetched") << QString() << at << 0 << "Lista actualizada 7:05 PM";
        QTest::newRow("fetched yesterday") << QString() << yesterday << 0 << "Lista actualizada Dec 15, 11:50 PM";
        QTest::newRow("failed, a list shown") << "no se pudo conectar con el servidor" << at << 0
                                              << "Lista sin actualizar: no se pudo conectar con el servidor (lista de las 7:05 PM)";
        QTest::newRow("failed, yesterday's list shown") << "no se pudo conectar con el servidor" << yesterday << 0
                                                        << "Lista sin actualizar: no se pudo conectar con el servidor (lista de Dec 15, 11:50 PM)";
        QTest::newRow("failed, no list yet") << "el servidor no respondió a tiempo" << QDateTime() << 0
                                             << "Lista sin actualizar: el servidor no respondió a tiempo";
        QTest::newRow("two records left out") << QString() << at << 2
                                              << "Lista actualizada 7:05 PM · 2 registros no válidos omitidos";
        QTest::newRow("one record left out") << QString() << at << 1
                                             << "Lista actualizada 7:05 PM · 1 registro no válido omitido";
    }

    void statusTexts()
    {
        QFETCH(QString, failure);
        QFETCH(QDateTime, listTime);
        QFETCH(int, skipped);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 12, 16), QTime(20, 0));
        QCOMPARE(HeaderBar::statusText({listTime, failure, skipped}, now), text);
    }

    // Every button of the main screen answers Enter as well as Space when it has the focus.
    void everyButtonAnswersEnter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("the keypad's Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void everyButtonAnswersEnter()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        showMain(QSize(1366, 860));
        QList<QAbstractButton *> buttons;
        for (QAbstractButton *button : m_page->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->accessibleName() != QStringLiteral("Reg. salida"))
                buttons << button;
        }
        QVERIFY(buttons.size() >= 5); // refresh, close, clear, two magnifiers
        for (QAbstractButton *button : buttons) {
            QVERIFY2(button->focusPolicy() & Qt::TabFocus, qPrintable(button->accessibleName()));
            QSignalSpy pressed(button, &QAbstractButton::clicked);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), 1, 2000);
            if (m_fx.stack()->top()->objectName() == QStringLiteral("journalPage")) // "SALIDAS" opened it
                QTest::keyClick(m_fx.stack()->top(), Qt::Key_Escape);
            QTRY_COMPARE(m_fx.stack()->depth(), 1);
        }
        QCOMPARE(m_fx.exitStatus(), 0); // the close button too
    }

    // Every icon button shows where the keyboard is: the magnifiers, the filter's clear
    // button, the close button, and the snapshot's close button over its picture.
    void theFocusedIconButtonIsMarked()
    {
        showMain(QSize(1366, 860));
        showASnapshot();
        QStringList marked;
        for (QToolButton *button : m_page->findChildren<QToolButton *>()) {
            if (!button->isVisible())
                continue;
            m_page->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(!button->hasFocus());
            const QImage plain = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            QVERIFY2(button->grab().toImage() != plain, qPrintable(button->accessibleName()));
            marked << button->accessibleName();
        }
        marked.sort();
        QCOMPARE(marked, QStringList({"Borrar filtro", "Cerrar", "Cerrar imagen", "Obtener imagen", "Obtener imagen"}));
    }

    void controlsAreNamed()
    {
        showMain(QSize(1366, 860));
        QStringList names;
        for (QWidget *w : m_page->findChildren<QWidget *>()) {
            if (!w->accessibleName().isEmpty())
                names << w->accessibleName();
        }
        for (const char *name : {"ACTUALIZAR VISITANTES", "SALIDAS", "Cerrar", "Obtener imagen", "Cámara 1", "Cámara 2", "Cámara 3",
                                    "Filtrar por nombre/dirección/placa/razón", "Visitantes", "Cerrar imagen"})
            QVERIFY2(names.contains(QString::fromUtf8(name)), name);
        QCOMPARE(names.count(QStringLiteral("Obtener imagen")), 2);
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("headerTitle"))->text(), QStringLiteral("REGISTRO DE SALIDA"));
    }

    void refreshAndCloseButtons()
    {
        showMain(QSize(1366, 860));
        const int before = fetches();
        auto *refresh = m_page->header()->findChild<ButtonFace *>();
        QCOMPARE(refresh->accessibleName(), QStringLiteral("ACTUALIZAR VISITANTES"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE(fetches(), before + 1);
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        QTest::mouseClick(m_page->header()->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        QCOMPARE(m_fx.exitStatus(), 0);
    }

    // Tab from the page walks every control before the close button, which comes last:
    // Tab then Space must never end the program.
    void theCloseButtonComesLastByTab()
    {
        showMain(QSize(1366, 860));
        QWidget *close = m_page->header()->findChild<QToolButton *>(QStringLiteral("closeButton"));
        QStringList walked;
        for (int i = 0; i < 100 && QApplication::focusWidget() != close; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_page, Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            walked << (focused ? focused->accessibleName() + QLatin1Char('/') + focused->objectName() : QStringLiteral("-"));
        }
        QCOMPARE(QApplication::focusWidget(), close);
        const QString path = walked.join(QStringLiteral(" > "));
        for (const char *control : {"ACTUALIZAR VISITANTES", "Filtrar por nombre", "Reg. salida", "Obtener imagen"})
            QVERIFY2(path.contains(QString::fromUtf8(control)), qPrintable(path));
        QVERIFY2(path.indexOf(QStringLiteral("Obtener imagen")) < path.indexOf(QStringLiteral("Cerrar/closeButton")), qPrintable(path));
    }

    void f1FetchesOnReleaseOnly()
    {
        showMain(QSize(1366, 860));
        const int before = fetches();
        key(Qt::Key_F1, QEvent::KeyPress);
        QTest::qWait(100);
        QCOMPARE(fetches(), before); // pressing alone does nothing
        for (int i = 0; i < 5; ++i) { // held down: the repeats do nothing either
            key(Qt::Key_F1, QEvent::KeyRelease, {}, true);
            key(Qt::Key_F1, QEvent::KeyPress, {}, true);
        }
        QTest::qWait(100);
        QCOMPARE(fetches(), before);
        key(Qt::Key_F1, QEvent::KeyRelease);
        QTRY_COMPARE(fetches(), before + 1);
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        // Shift+F1 too: only the key counts.
        key(Qt::Key_F1, QEvent::KeyPress, Qt::ShiftModifier);
        key(Qt::Key_F1, QEvent::KeyRelease, Qt::ShiftModifier);
        QTRY_COMPARE(fetches(), before + 2);
        QTest::qWait(100);
        QCOMPARE(fetches(), before + 2);
    }

    void f1WhileTheFilterFieldHasTheFocus()
    {
        showMain(QSize(1366, 860));
        QLineEdit *field = m_page->visitors()->filterField()->editor();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        KeyCounter counter;
        field->installEventFilter(&counter);
        const int before = fetches();
        QTest::keyClick(field, Qt::Key_F1);
        QTRY_COMPARE(fetches(), before + 1);
        QCOMPARE(counter.f1, 2); // press and release both reached the field
    }

    void f1WhileThePicturePageCoversTheMainPage()
    {
        showMain(QSize(1366, 860));
        m_fx.stack()->push(new ImageZoom(QStringLiteral("vst/L/4711")));
        const int before = fetches();
        m_fx.site().setFault(SiteServer::Fault::Slow, 400);
        key(Qt::Key_F1, QEvent::KeyPress);
        key(Qt::Key_F1, QEvent::KeyRelease);
        // The wait dialog opens above the picture page, then goes.
        QTRY_COMPARE(m_fx.stack()->depth(), 3);
        QCOMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("waitDialog"));
        QTRY_COMPARE(fetches(), before + 1);
        QTRY_COMPARE(m_fx.stack()->depth(), 2);
        QVERIFY(qobject_cast<ImageZoom *>(m_fx.stack()->top()));
    }

    void f2PutsTheCursorInTheFilterField()
    {
        showMain(QSize(1366, 860));
        QLineEdit *field = m_page->visitors()->filterField()->editor();
        QVERIFY(QApplication::focusWidget() != field); // no field takes the focus by itself
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_fx.window(), Qt::Key_F2);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_F2);
        QCOMPARE(QApplication::focusWidget(), field);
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
        PlateWatch *watch = m_page->plateWatch();
        PlateStrip *strip = m_page->plateStrip();
        QVERIFY(watch && strip);
        QVERIFY(watch->isActive());
        VisitorListModel *model = m_page->visitors()->model();
        // "JKL-4567": one visitor's; "ABC-123" would be near "A-BC12" too, and still wins.
        int row = -1;
        for (int i = 0; i < model->rowCount(); ++i)
            row = model->visitor(i).plate == QStringLiteral("JKL-4567") ? i : row;
        QVERIFY(row >= 0);
        const Visitor visitor = model->visitor(row);

        QTRY_VERIFY_WITH_TIMEOUT((watch->readNow(gateWithPlate(visitor.plate)), strip->isVisible()), 20000);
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
        const auto records = awaitTask(Outbox::instance().journal().since(QDateTime::currentDateTime().addSecs(-60)));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().exit.plateRead, QStringLiteral("JKL-4567"));
    }

    // A plate nobody inside has, or no plate at all: the strip says so and filters nothing;
    // Escape puts it away.
    void aPlateOfNobodyInsideFiltersNothing()
    {
        if (PlateReader::engines().isEmpty())
            QSKIP("this build reads no plates");
        showMain(QSize(1024, 768));
        PlateWatch *watch = m_page->plateWatch();
        PlateStrip *strip = m_page->plateStrip();
        const int before = watch->picturesRead();
        watch->readNow(gateWithPlate(QString()));
        QTRY_VERIFY(watch->picturesRead() > before);
        QTest::qWait(300);
        QVERIFY(!strip->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT((watch->readNow(gateWithPlate(QStringLiteral("WXY-905-T"))), strip->isVisible()), 20000);
        // The reading itself may differ by a character: what counts is that it names nobody.
        QVERIFY2(strip->text().startsWith(QStringLiteral("Placa WXY-")) && strip->text().endsWith(QStringLiteral(": sin visitante dentro")),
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
        QTRY_VERIFY_WITH_TIMEOUT((watch->readNow(gateWithPlate(QStringLiteral("PQR-77-1"))), strip->isVisible()), 20000);
        QVERIFY2(strip->text().startsWith(QStringLiteral("Placa PQR-77-1: ")), qPrintable(strip->text()));
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Escape);
        QVERIFY(!strip->isVisible());
        QVERIFY(!watch->suggestion());
        // The page still answers its keys.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_fx.window(), Qt::Key_F2);
        QTRY_COMPARE(QApplication::focusWidget(), m_page->visitors()->filterField()->editor());
    }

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

QTEST_MAIN(TstMainScreen)
#include "tst_main_screen.moc"
