// The main screen against the simulated site, the simulated camera's snapshot and the real
// RTSP test camera: its layout at every booth size, its header, its buttons and its keys.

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
#include "views/visitors/image_zoom.h"
#include "widgets/button.h"
#include "widgets/input_text.h"
#include "widgets/metrics.h"
#include "widgets/rich_text_generator.h"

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
const QString kUser = QStringLiteral("principal");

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

class TstMainScreen : public MainScreenTest
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startWithTheCamera(kUser)); }
    void init() { m_fx.setUp(); }
    void cleanup() { tearDownWithTheCamera(); }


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

    // Working without the server the header says so in place of the list's time; a refused
    // login key says what to do.
    void theLineOfABoothWithoutItsServer_data()
    {
        QTest::addColumn<QDateTime>("listTime");
        QTest::addColumn<int>("session");
        QTest::addColumn<QString>("text");
        const QDateTime at(QDate(2026, 12, 16), QTime(1, 58));
        using S = LoginProvider::State;
        QTest::newRow("offline, a kept list") << at << int(S::Offline)
            << "Sin conexión con el servidor: lista de las 1:58 AM. Las salidas se guardan en la caseta y se envían solas.";
        QTest::newRow("offline, yesterday's list") << at.addDays(-1) << int(S::Offline)
            << "Sin conexión con el servidor: lista de Dec 15, 1:58 AM. Las salidas se guardan en la caseta y se envían solas.";
        QTest::newRow("offline, no list") << QDateTime() << int(S::Offline)
            << "Sin conexión con el servidor. Las salidas se guardan en la caseta y se envían solas.";
        QTest::newRow("the key refused") << at << int(S::Refused)
            << "El servidor rechazó la sesión de esta caseta (código 401): revise la instalación.";
    }

    void theLineOfABoothWithoutItsServer()
    {
        QFETCH(QDateTime, listTime);
        QFETCH(int, session);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 12, 16), QTime(2, 30));
        QCOMPARE(HeaderBar::statusText({listTime, QString(), 0, true}, now, LoginProvider::State(session), 401), text);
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
            // "SALIDAS" and "SALIDA SIN LISTA" open a page or a dialog: Escape goes back.
            if (m_fx.stack()->top()->objectName() == QStringLiteral("journalPage")
                || m_fx.stack()->top()->objectName() == QStringLiteral("unlistedExitDialog"))
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_fx.stack()->top(), Qt::Key_Escape);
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
        for (const char *name : {"ACTUALIZAR VISITANTES", "SALIDAS", "SALIDA SIN LISTA", "Cerrar", "Obtener imagen", "Cámara 1", "Cámara 2", "Cámara 3",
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
};

QTEST_MAIN(TstMainScreen)
#include "tst_main_screen.moc"
