// The visitor list panel against the simulated site: its rows, pictures, filter, exits,
// keyboard and the picture page, in a real (offscreen) widget tree.

#include "screen_fixture.h"
#include "camera_snapshot_server.h"
#include "net/client_request.h"
#include "widgets/picture_service.h"
#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "test_site.h"
#include "views/visitors/image_zoom.h"
#include "views/visitors/visitor_list_model.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "views/visitors/visitors_list.h"
#include "widgets/image_network.h"
#include "models/visitor.h"
#include "widgets/action_runner.h"
#include "widgets/input_text.h"
#include "widgets/notice.h"
#include "widgets/page_stack.h"
#include "widgets/rich_text_generator.h"
#include "widgets/zoomable_image_view.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCoroTask>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

using json = nlohmann::ordered_json;

// Drives a real VisitorsList with synthetic keys and clicks, then compares what the widgets show
// with the simulated site, the provider and the page stack. Most slots call showPanel, then
// waitForList, and only then set a fault or press something, because a fault set earlier would
// also hit the first list fetch. Results that depend on the network are polled with the QTRY
// macros, which keep the event loop turning, while plain comparisons demand that the effect is
// already there. The fixture, the panel pointer and the shared provider are common to the slots.
// Many expected values rest on visitor 4711, Ana Ruiz Delgado, being row 0 and 4712 coming next.
class TstVisitorsList : public QObject
{
    Q_OBJECT

private:
    // One fixture serves the whole run: it is started once in initTestCase, then set up and torn
    // down around each test.
    ScreenFixture m_fx;
    // A child of the page built by showPanel, so it lives only as long as that page. A slot has to
    // call showPanel before touching it, since a value left by an earlier slot belongs to an
    // earlier page.
    VisitorsList *m_panel = nullptr;

    // Looked up at each call instead of being kept, so a test talks to the instance SharedObjects
    // holds at that moment.
    VisitorsListProvider &provider() { return SharedObjects::read<VisitorsListProvider>(); }

    // Sizes are those of the window, not of the panel: the panel gets 35 % of the width in integer
    // arithmetic, so 1200 gives 420, 1366 gives 478 and 390 gives 136. No layout is involved, so
    // the geometry has to be set by hand.
    void showPanel(int windowWidth, int windowHeight = 800)
    {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("main"));
        m_panel = new VisitorsList(page);
        m_panel->setGeometry(0, 0, windowWidth * 35 / 100, windowHeight);
        m_fx.show(page, QSize(windowWidth, windowHeight));
    }

    // Takes the row numbers from the list and the names from the model, so it tells which visitors
    // are in view without reading any label.
    QStringList namesInView() const
    {
        QStringList names;
        for (const int row : m_panel->list()->rowsInView())
            names << m_panel->model()->visitor(row).name;
        return names;
    }

    // The slash in the prefix matters: the list itself is fetched as "vst2", which must not count
    // as a picture. Paths come in the order the site recorded them, with repeats kept.
    QStringList pictureRequests() const
    {
        QStringList paths;
        for (const RecordedRequest &r : m_fx.site().requests()) {
            if (r.path.startsWith("vst/"))
                paths << QString::fromUtf8(r.path);
        }
        return paths;
    }

    // Collects the plain labels of a row. RichTextGenerator lines are left out because the tests
    // read those through label() and value().
    static QStringList labelTexts(QWidget *row)
    {
        QStringList texts;
        for (QLabel *label : row->findChildren<QLabel *>()) {
            if (!qobject_cast<RichTextGenerator *>(label))
                texts << label->text();
        }
        return texts;
    }

    // The returned paths and the lists added to fieldOrders run in parallel: entry i of one
    // belongs to entry i of the other. The lists are appended, so the caller passes an empty one,
    // and the pointer must not be null.
    QStringList pictureRequestsWithHeaders(QList<QList<QByteArray>> *fieldOrders) const
    {
        QStringList paths;
        for (const RecordedRequest &r : m_fx.site().requests()) {
            if (!r.path.startsWith("vst/"))
                continue;
            paths << QString::fromUtf8(r.path);
            QList<QByteArray> ours;
            for (const auto &field : r.rawHeaders) {
                // Lower case serves only to recognise the field. What is stored keeps the spelling
                // and order of the wire, so a caller can check both.
                const QByteArray name = field.first.toLower();
                if (name == "content-type" || name == "ptk" || name == "token")
                    ours << field.first + ": " + field.second;
            }
            fieldOrders->append(ours);
        }
        return paths;
    }

    // Waits until the model agrees with the provider, the site has been asked and rows are laid
    // out. The first condition alone would already hold with 0 rows and 0 visitors, before any
    // list came.
    void waitForList()
    {
        QTRY_COMPARE(m_panel->model()->rowCount(), int(provider().allVisitors()->size()));
        QTRY_VERIFY(m_fx.site().requests().size() > 0);
        // Needs at least one visitor in view, so a test that starts with an empty site has to do
        // its own waiting.
        QTRY_VERIFY(!m_panel->list()->rowsInView().isEmpty());
    }

    // Returns a path under the build directory's artifacts folder and creates that folder when it
    // is absent; a folder that already exists is no error.
    QString artefact(const QString &name) const
    {
        QDir dir(buildDir() + QStringLiteral("/artifacts"));
        dir.mkpath(QStringLiteral("."));
        return dir.filePath(name);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes QtTest skip the test functions, so none of them runs against a site
        // that did not start.
        QVERIFY(m_fx.start({.cameraUser = QStringLiteral("lista")}));
    }

    // QtTest calls init and cleanup around each test function and, for data-driven ones, around
    // each data row, so every row starts from a fresh set-up.
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void panelShowsTheSiteVisitors()
    {
        showPanel(1366, 860);
        QTRY_COMPARE(m_panel->model()->rowCount(), int(m_fx.site().visitors().size()));
        QTRY_VERIFY(!m_panel->list()->rowsInView().isEmpty());
        VisitorRow *first = m_panel->list()->rowWidget(0);
        const auto lines = first->findChildren<RichTextGenerator *>();
        // The lines are compared by position, so a new line in the row shifts the indexes below.
        // The name is a label with an empty value, and for the entry date only the label is
        // checked because its value moves with the time of the run.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0]->label(), QStringLiteral("Ana Ruiz Delgado"));
        QCOMPARE(lines[0]->value(), QString());
        QCOMPARE(lines[1]->label(), QStringLiteral("Fecha de ingreso:"));
        QCOMPARE(lines[2]->label() + ' ' + lines[2]->value(), QStringLiteral("Visita a: Calle Los Pinos 12"));
        QCOMPARE(lines[3]->label() + ' ' + lines[3]->value(), QStringLiteral("Tipo: Visitante"));
        QCOMPARE(lines[4]->label() + ' ' + lines[4]->value(), QStringLiteral("Matricula: ABC-123"));
        QCOMPARE(lines[5]->label() + ' ' + lines[5]->value(), QStringLiteral("Comentario: Visita familiar"));
        // Entered 95 minutes ago: one whole hour.
        QVERIFY(labelTexts(first).contains(QStringLiteral("1 HORA(S)")));
        const auto pictures = first->findChildren<ImageNetwork *>();
        QTRY_VERIFY(std::all_of(pictures.begin(), pictures.end(),
                                [](ImageNetwork *p) { return p->state() == ImageNetwork::State::Loaded; }));
        QTest::qWait(400); // the fade-in
        m_fx.window()->grab().save(artefact(QStringLiteral("visitors-list.png")));
    }

    void modelHoldsUpThroughResets()
    {
        showPanel(1200);
        // The tester listens to the model's signals and checks its consistency at each change. In
        // QtTest mode a broken rule counts as a failure of this test, so the filter calls below
        // need no extra checks of their own.
        QAbstractItemModelTester tester(m_panel->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(m_panel->model()->rowCount(), int(m_fx.site().visitors().size()));
        provider().filterVisitors(QStringLiteral("ana"));
        // Only a narrowing is asked for, not an exact count, so the test does not depend on how
        // many visitors match "ana".
        QTRY_VERIFY(m_panel->model()->rowCount() < int(m_fx.site().visitors().size()));
        provider().filterVisitors(QString());
        QTRY_COMPARE(m_panel->model()->rowCount(), int(m_fx.site().visitors().size()));
        QCOMPARE(m_panel->model()->data(m_panel->model()->index(0), VisitorListModel::IdRole).toLongLong(), 4711);
    }

    void typingFiltersOncePerChange()
    {
        showPanel(1200);
        waitForList();
        QStringList seen;
        connect(&provider(), &Observable::changed, this, [&] { seen << provider().filterController().text(); });
        QTest::keyClicks(m_panel->filterField()->editor(), QStringLiteral("ro"));
        // Compared without waiting: each notification has to come while its key is being handled,
        // and the holder must already contain the new text by then. Two keys give exactly two
        // entries, "r" and "ro".
        QCOMPARE(seen, (QStringList{"r", "ro"}));
        QTRY_COMPARE(m_panel->model()->rowCount(), int(provider().visitors()->size()));
        QVERIFY(!namesInView().isEmpty());
        for (const QString &name : namesInView()) {
            const Visitor *v = nullptr;
            for (const Visitor &candidate : *provider().visitors())
                if (candidate.name == name)
                    v = &candidate;
            QVERIFY(v);
            // The text is searched without regard to case and the plate without its dash, so
            // "ABC-123" counts as "abc123". A change in which fields the filter looks at has to be
            // repeated here.
            QVERIFY((v->name + v->visitTo + v->visitReason + QString(v->plate).remove('-')).toLower().contains("ro"));
        }
        // Text put into the holder by code is shown and not reported.
        seen.clear();
        provider().filterController().setText(QStringLiteral("ana"));
        QCOMPARE(m_panel->filterField()->editor()->text(), QStringLiteral("ana"));
        QCOMPARE(seen, QStringList());
    }

    // The clear control reports a change even when there was no text to remove, and the same
    // control later has to bring the whole list back from a filter that left 0 rows.
    void clearOnAnEmptyFieldStillNotifies()
    {
        showPanel(1200);
        waitForList();
        QSignalSpy changed(&provider(), &Observable::changed);
        auto *clear = m_panel->filterField()->findChild<QToolButton *>();
        QVERIFY(clear);
        QCOMPARE(clear->accessibleName(), QStringLiteral("Borrar filtro"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        // Compares pointers, not contents: without a filter the provider hands out the very list
        // it holds as the full one, not an equal copy.
        QCOMPARE(provider().visitors().get(), provider().allVisitors().get());
        QTest::keyClicks(m_panel->filterField()->editor(), QStringLiteral("zzz"));
        QTRY_COMPARE(m_panel->model()->rowCount(), 0);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(m_panel->filterField()->editor()->text(), QString());
        QTRY_COMPARE(m_panel->model()->rowCount(), int(m_fx.site().visitors().size()));
    }

    void pictureSizes_data()
    {
        // The face is a quarter of the window's width up to a limit of 100: 390 / 4 gives 97 after
        // truncation, while 1200 / 4 would be 300 and is held to 100. The height stays 80 in both.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QSize>("face");
        QTest::newRow("1200 wide: held to its column") << 1200 << QSize(100, 80);
        QTest::newRow("390 wide: a quarter of the window") << 390 << QSize(97, 80);
    }

    void pictureSizes()
    {
        QFETCH(int, windowWidth);
        QFETCH(QSize, face);
        showPanel(windowWidth);
        waitForList();
        // The face comes first and the plate second; the other tests that index a row's pictures
        // rely on the same order. The plate keeps 160 x 150 at both widths.
        const auto pictures = m_panel->list()->rowWidget(0)->findChildren<ImageNetwork *>();
        QCOMPARE(pictures.size(), 2);
        QCOMPARE(pictures[0]->size(), face);
        QCOMPARE(pictures[1]->size(), QSize(160, 150));
    }

    // Checks the paths, the request fields and which rows asked. A row's pictures have a "T"
    // segment in their path, which the full pictures opened by a tap do not have.
    void rowsAskForTheirPicturesWithTheSiteFields()
    {
        showPanel(1200);
        waitForList();
        QTRY_VERIFY(pictureRequests().contains(QStringLiteral("vst/L/T/4711")));
        QTRY_VERIFY2(pictureRequests().contains(QStringLiteral("vst/C2/T/4711")), qPrintable(pictureRequests().join(' ')));
        QList<QList<QByteArray>> orders;
        // Paths and fields are taken in one pass, so the checks below work on a fixed set even if
        // more requests arrive meanwhile.
        const QStringList paths = pictureRequestsWithHeaders(&orders);
        QVERIFY(paths.contains(QStringLiteral("vst/C2/T/4711")));
        const QByteArray token = ClientRequest::instance().token().toUtf8();
        for (const QList<QByteArray> &fields : orders) {
            // Comparing whole lists fixes the three values, their spelling and their order at
            // once; a missing, repeated or swapped field fails.
            QCOMPARE(fields, (QList<QByteArray>{"Content-Type: application/json",
                                                 "ptk: " + m_fx.site().settings().apiKey.toLatin1(), "token: " + token}));
        }
        // Only rows in view asked.
        QSet<QString> inView;
        for (const int row : m_panel->list()->rowsInView()) {
            const qint64 id = m_panel->model()->visitor(row).id;
            inView << VisitorRow::facePath(id, true) << VisitorRow::platePath(id, true);
        }
        for (const QString &path : paths)
            QVERIFY2(inView.contains(path), qPrintable(path));
    }

    void tapsOpenTheFullPictures_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("path");
        QTest::newRow("face") << 0 << "vst/C2/4711";
        QTest::newRow("plate") << 1 << "vst/L/4711";
    }

    // Opens a picture with a click and closes it again with the page's back control. The page must
    // be on the stack as soon as the click returns, while its picture is waited for.
    void tapsOpenTheFullPictures()
    {
        QFETCH(int, which);
        QFETCH(QString, path);
        showPanel(1200);
        waitForList();
        ImageNetwork *picture = m_panel->list()->rowWidget(0)->findChildren<ImageNetwork *>()[which];
        QTest::mouseClick(picture, Qt::LeftButton);
        auto *page = qobject_cast<ImageZoom *>(m_fx.stack()->top());
        QVERIFY(page);
        QCOMPARE(page->path(), path);
        QTRY_COMPARE(page->view()->state(), ZoomableImageView::State::Shown);
        QCOMPARE(page->view()->image().size(), QSize(800, 600));
        QTRY_VERIFY(pictureRequests().contains(path));
        page->grab().save(artefact(QStringLiteral("image-zoom.png")));
        auto *back = page->findChild<QToolButton *>();
        QCOMPARE(back->accessibleName(), QStringLiteral("Volver"));
        // Remembered so that closing the page can be shown to leave the list as it was; a depth of
        // 1 afterwards means only the main page remains.
        const int rows = m_panel->model()->rowCount();
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(m_fx.stack()->depth(), 1);
        QCOMPARE(m_panel->model()->rowCount(), rows);
    }

    // A screen reader keeps what it learnt of the list (how many children, and each by its
    // index) and asks again later, while a picture page covers the list. Every child it
    // knew of is still there to be asked about, and an index past the end names nothing.
    void theListsChildrenOutliveWhatCoversIt()
    {
        showPanel(1200);
        waitForList();
        // The same interface is kept and asked again once the list is covered, as a screen reader
        // would do, instead of being queried afresh.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_panel->list());
        QVERIFY(list);
        const int known = list->childCount();
        QVERIFY2(known >= 2, qPrintable(QString::number(known))); // the rows' viewport and the scroll bar
        ImageNetwork *picture = m_panel->list()->rowWidget(0)->findChildren<ImageNetwork *>().first();
        QTest::mouseClick(picture, Qt::LeftButton);
        QVERIFY(qobject_cast<ImageZoom *>(m_fx.stack()->top()));
        QVERIFY(!m_panel->list()->isVisible());
        QCOMPARE(list->childCount(), known);
        for (int i = 0; i < known; ++i) {
            QAccessibleInterface *child = list->child(i);
            QVERIFY(child && child->isValid());
            QCOMPARE(child->parent(), list);
        }
        QCOMPARE(list->child(known), nullptr);
        QCOMPARE(list->child(-1), nullptr);
    }

    void aPictureThatCannotBeHadShowsThePlaceholder_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // Two refusals and one success whose body is no image. The third must fail at decoding, so
        // its Content-Length of 9 matches "no imagen" exactly and the reply itself is complete.
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("not a picture")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 9\r\n\r\nno imagen");
    }

    void aPictureThatCannotBeHadShowsThePlaceholder()
    {
        QFETCH(QByteArray, wire);
        showPanel(1200);
        waitForList();
        QWidget host;
        host.resize(300, 300);
        // Set only after the list has come, because the raw reply answers the list request as well
        // as the pictures.
        m_fx.site().setRawReply(wire);
        ImageNetwork picture(QStringLiteral("vst/L/T/9999"), QStringLiteral("images/face_placeholder.jpg"), 160, 150,
                             &host);
        picture.setGeometry(0, 0, 160, 150);
        host.show();
        QTRY_COMPARE(picture.state(), ImageNetwork::State::Failed);
        // Centred, never enlarged: the 240 x 240 placeholder scaled down to 150 x 150.
        const QImage shown = picture.grab().toImage();
        // The box is 160 wide and the drawn picture 150, which leaves 5 pixels on each side: x = 2
        // and x = 157 lie in those margins, at half the height. x = 80 is the middle and has to
        // show the placeholder instead.
        QCOMPARE(shown.pixelColor(2, 75), shown.pixelColor(157, 75)); // the background at both sides
        QVERIFY(shown.pixelColor(80, 75) != shown.pixelColor(2, 75));

        // The raw reply is still in force, so the full-picture page meets the same answer. It is
        // never shown here, which means that its load must not wait for it to become visible.
        ImageZoom page(QStringLiteral("vst/L/9999"));
        page.resize(400, 300);
        QTRY_COMPARE(page.view()->state(), ZoomableImageView::State::Failed);
    }

    // Without a path the widget stays in its Placeholder state, which is distinct from Failed:
    // nothing was tried.
    void anEmptyPathAsksForNothing()
    {
        const int before = PictureService::instance().requestsSent();
        ImageNetwork picture(QString(), QStringLiteral("images/face_placeholder.jpg"), 160, 150);
        picture.resize(160, 150);
        QCOMPARE(picture.state(), ImageNetwork::State::Placeholder);
        // Leaves the event loop running for a moment, so that a request put off to a later turn
        // would be counted too.
        QTest::qWait(50);
        QCOMPARE(PictureService::instance().requestsSent(), before);
        // Stretched over the whole box.
        const QImage shown = picture.grab().toImage();
        // A corner pixel tells the two drawings apart: stretched, the placeholder reaches the
        // corner, whereas the centred drawing used after a failure leaves background at the sides.
        QCOMPARE(shown.pixelColor(1, 1), ImageNetwork::placeholder(QStringLiteral("images/face_placeholder.jpg")).pixelColor(1, 1));
    }

    // A status 500 is an answer, so the exit is neither kept for later nor treated as done: a
    // dialog goes on top of the main page, making the depth 2, and visitor 4711 stays in row 0.
    void exitAnsweredWithAnErrorKeepsTheRowAndSaysSo()
    {
        showPanel(1200);
        waitForList();
        m_fx.site().setFault(SiteServer::Fault::Status500);
        QTest::mouseClick(m_panel->list()->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("errorDialog"));
        QCOMPARE(m_fx.stack()->depth(), 2);
        QVERIFY(m_fx.stack()->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text().contains(QStringLiteral("no se registró")));
        QCOMPARE(m_panel->model()->visitor(0).id, 4711);
    }

    void exitAnswered200FetchesAgainAndTheRowGoes()
    {
        showPanel(1200);
        waitForList();
        // Drops the requests of the first load, so that a "vst2" found below can only have come
        // after this point.
        m_fx.site().clearRequests();
        QTest::mouseClick(m_panel->list()->rowWidget(0)->exitButton(), Qt::LeftButton);
        // Looks for the list request after the exit request, not merely for both. Salida2 followed
        // by vst2 is true, while vst2 followed by Salida2 is still false, because the flag is not
        // yet set when vst2 is met.
        const auto fetchedAfterTheExit = [this] {
            bool exit = false;
            for (const RecordedRequest &r : m_fx.site().requests()) {
                exit |= r.path == "Salida2";
                if (exit && r.path == "vst2")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(fetchedAfterTheExit());
        QTRY_COMPARE(m_panel->model()->rowCount(), int(m_fx.site().visitors().size()));
        QCOMPARE(m_panel->model()->visitor(0).id, 4712);
        QCOMPARE(m_fx.stack()->depth(), 1);
        // The picture stored with the exit must be the last one the camera served, which ties the
        // snapshot to this visitor.
        QCOMPARE(m_fx.site().exitPicture(4711), m_fx.snapshots().lastPicture());
    }

    // An exit the site left unanswered stays at the booth: the guard reads that it is kept and
    // will go by itself, its row stays marked and its button cannot send it again. Once the
    // site answers, it goes once and the row leaves the list.
    void anUnansweredExitWaitsMarkedInItsRow()
    {
        showPanel(1200);
        waitForList();
        // Closing the connection leaves the exit without any answer, unlike Status500, which is an
        // answer and leads to the error dialog.
        m_fx.site().setFault(SiteServer::Fault::CloseConnection);
        VisitorRow *row = m_panel->list()->rowWidget(0);
        QCOMPARE(row->visitorId(), 4711);
        QTest::mouseClick(row->exitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->exitNotice()->isVisible(), 20000);
        QCOMPARE(m_panel->exitNotice()->text(),
                 QStringLiteral("Salida guardada en la caseta: Ana Ruiz Delgado. El servidor no responde; se enviará sola "
                                "en cuanto responda."));
        QCOMPARE(m_fx.stack()->depth(), 1); // no error to act on
        // Asked for again because the list may have rebound or replaced its row widgets while the
        // exit was being tried; the old pointer need not stand for row 0 any more.
        row = m_panel->list()->rowWidget(0);
        QCOMPARE(row->visitorId(), 4711);
        QVERIFY(row->pendingMark()->isVisible());
        QVERIFY2(row->pendingMark()->text().startsWith(QStringLiteral("Salida pendiente de envío (")),
                 qPrintable(row->pendingMark()->text()));
        QCOMPARE(row->pendingMark()->accessibleName(), row->pendingMark()->text());
        QVERIFY(!row->exitButton()->isEnabled());
        // Neither a click nor the keyboard sends it a second time.
        const int posts = int(std::count_if(m_fx.site().requests().cbegin(), m_fx.site().requests().cend(),
                                            [](const RecordedRequest &r) { return r.path == "Salida2"; }));
        QTest::mouseClick(row->exitButton(), Qt::LeftButton);
        QTest::keyClick(row->exitButton(), Qt::Key_Return);
        // Gives a send queued by the click or the key its chance to happen before the requests are
        // counted again.
        QCoreApplication::processEvents();
        QCOMPARE(int(std::count_if(m_fx.site().requests().cbegin(), m_fx.site().requests().cend(),
                                   [](const RecordedRequest &r) { return r.path == "Salida2"; })),
                 posts);

        // From here on nothing is pressed: the kept exit has to go out by itself.
        m_fx.site().setFault(SiteServer::Fault::None);
        // The row count is checked first because visitor(0) needs a row, and the list may be empty
        // for a moment while it is filled again.
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->model()->rowCount() > 0 && m_panel->model()->visitor(0).id == 4712, 20000);
        QCOMPARE(SharedObjects::read<Exits>().pendingCount(), 0);
        QCOMPARE(m_fx.site().exitPicture(4711), m_fx.snapshots().lastPicture());
    }

    // A journal that cannot be used is said once, and every exit goes as it always did.
    void aJournalThatCannotBeUsedIsSaidOnce_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a directory in its place") << true << QByteArray();
        QTest::newRow("a damaged file") << false << QByteArray("SQLite format 3\0").append(QByteArray(4080, '\xa5'));
    }

    // Puts something unusable where the journal belongs before the panel is shown, then runs one
    // exit that succeeds and one the site refuses. Both must behave as they would with a working
    // journal.
    void aJournalThatCannotBeUsedIsSaidOnce()
    {
        QFETCH(bool, directory);
        QFETCH(QByteArray, content);
        if (directory)
            QVERIFY(QDir::current().mkdir(ExitJournal::fileName()));
        else
            writeFile(QDir::current().filePath(ExitJournal::fileName()), content);
        // Has to be registered before the warning is written. It also works as a check, since
        // QtTest fails a test whose expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bitácora de salidas no disponible \\(.*salidas.sqlite\\)")));
        showPanel(1200);
        waitForList();
        QTRY_VERIFY(m_panel->exitNotice()->isVisible());
        QVERIFY2(m_panel->exitNotice()->text().startsWith(QStringLiteral("La bitácora de salidas no está disponible: ")),
                 qPrintable(m_panel->exitNotice()->text()));
        QVERIFY(m_panel->exitNotice()->text().endsWith(QStringLiteral(". Las salidas se envían sin respaldo local.")));
        // The one permitted warning has been used up, so from here a second one fails the test.
        // Placed any earlier, it would forbid the first as well.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Bitácora de salidas no disponible")));
        // Made after the first notice, so it records only what is told from now on; the loop at
        // the end makes sure the journal is not among it.
        QSignalSpy told(&SharedObjects::read<Exits>(), &Exits::told);
        QTest::mouseClick(m_panel->list()->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_COMPARE(m_panel->exitNotice()->text(), QStringLiteral("Salida registrada: Ana Ruiz Delgado"));
        QTRY_COMPARE(m_panel->model()->visitor(0).id, 4712);
        m_fx.site().setFault(SiteServer::Fault::Status500);
        QTest::mouseClick(m_panel->list()->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("errorDialog"));
        for (const QList<QVariant> &signal : told)
            QVERIFY(signal.at(0).value<Exits::Tell>().what != Exits::Told::JournalUnavailable);
    }

    // A filter that matches nobody says so; the list coming back hides it again.
    void aFilterThatMatchesNobodySaysSo()
    {
        // The message appears and goes with the row count and must not be able to take the focus,
        // so the guard can correct the filter without a click.
        showPanel(1200);
        waitForList();
        QVERIFY(!m_panel->noMatch()->isVisible());
        m_panel->filterField()->editor()->setFocus();
        QTest::keyClicks(m_panel->filterField()->editor(), QStringLiteral("zzqq"));
        QTRY_COMPARE(m_panel->model()->rowCount(), 0);
        QVERIFY(m_panel->noMatch()->isVisible());
        QCOMPARE(m_panel->noMatch()->text(), QStringLiteral("Sin resultados"));
        QCOMPARE(m_panel->noMatch()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(QApplication::focusWidget(), m_panel->filterField()->editor()); // the guard types on
        // Four presses for the four letters of "zzqq", which leave the field empty and bring the
        // full list back.
        QTest::keyClick(m_panel->filterField()->editor(), Qt::Key_Backspace);
        QTest::keyClick(m_panel->filterField()->editor(), Qt::Key_Backspace);
        QTest::keyClick(m_panel->filterField()->editor(), Qt::Key_Backspace);
        QTest::keyClick(m_panel->filterField()->editor(), Qt::Key_Backspace);
        QTRY_VERIFY(m_panel->model()->rowCount() > 0);
        QVERIFY(!m_panel->noMatch()->isVisible());
    }

    // Filters down to one visitor who has no entry date. Both the date and the hours derived from
    // it must show dashes, not an invented value or a zero.
    void noEntryDateShowsDashes()
    {
        showPanel(1200);
        waitForList();
        m_panel->filterField()->editor()->setFocus();
        QTest::keyClicks(m_panel->filterField()->editor(), QStringLiteral("Herrera"));
        QTRY_COMPARE(namesInView(), QStringList{"Lucía Herrera"});
        VisitorRow *row = m_panel->list()->rowWidget(m_panel->list()->rowsInView().first());
        const auto lines = row->findChildren<RichTextGenerator *>();
        QCOMPARE(lines[1]->value(), QStringLiteral("-----"));
        QVERIFY(labelTexts(row).contains(QStringLiteral("-- HORA(S)")));
    }

    // Walks the focus through the list with Tab alone, back with Backtab, and ends with an exit
    // sent by Enter.
    void keyboardWalksTheRows()
    {
        showPanel(1200, 700);
        waitForList();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks below need this first.
        QApplication::setActiveWindow(m_fx.window());
        QVERIFY(QTest::qWaitForWindowActive(m_fx.window()));
        QLineEdit *field = m_panel->filterField()->editor();
        QCOMPARE(field->accessibleName(), QStringLiteral("Filtrar por nombre/dirección/placa/razón"));
        QCOMPARE(m_panel->list()->accessibleName(), QStringLiteral("Visitantes"));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Tab leaves the field for the clear control, then walks each row: its face picture,
        // its plate picture, its "Reg. salida", and on into the next row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const int count = m_panel->model()->rowCount();
        for (int row = 0; row < count; ++row) {
            const QString name = m_panel->model()->visitor(row).name;
            const QStringList expected{QStringLiteral("Foto de ") + name, QStringLiteral("Foto del vehículo de ") + name,
                                       QStringLiteral("Reg. salida")};
            for (const QString &control : expected) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget *focused = QApplication::focusWidget();
                QVERIFY2(focused, qPrintable(control));
                QCOMPARE(focused->accessibleName(), control);
                // The row's focusChain lists the controls in the same order as the expected names:
                // face, plate, exit button. A new control in the row has to be added to both, and
                // to the step count further down.
                QCOMPARE(m_panel->list()->rowWidget(row)->focusChain().at(expected.indexOf(control)), focused);
                // The focused control is in view.
                const QRect shown = focused->rect().translated(focused->mapTo(m_panel->list()->viewport(), QPoint()));
                // The position is translated into the viewport's coordinates and must lie wholly
                // inside it, so the list has to scroll as the focus moves to rows further down.
                QVERIFY(m_panel->list()->viewport()->rect().contains(shown));
            }
        }
        // Back up to the first row's button, and out to the filter again.
        for (int step = 0; step < 3 * (count - 1); ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // Each row has three stops, so 3 x (count - 1) steps lead from the last row's button to
        // the first row's; with 5 rows that is 12.
        QCOMPARE(QApplication::focusWidget(), m_panel->list()->rowWidget(0)->exitButton());

        // Enter presses the focused button: the exit of that row's visitor.
        m_fx.site().clearRequests();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!m_fx.site().requests().isEmpty());
        QTRY_VERIFY(m_fx.site().exitPicture(4711).size() > 0);
        // Then the filter field has the keyboard, ready for the next visitor.
        QTRY_COMPARE(QApplication::focusWidget(), field);
    }

    // The pictures are controls too: named for the screen reader, and opened from the
    // keyboard as by a click.
    void picturesOpenFromTheKeyboard_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("face, Enter") << 0 << int(Qt::Key_Return) << "Foto de Ana Ruiz Delgado" << "vst/C2/4711";
        QTest::newRow("plate, Space") << 1 << int(Qt::Key_Space) << "Foto del vehículo de Ana Ruiz Delgado" << "vst/L/4711";
    }

    void picturesOpenFromTheKeyboard()
    {
        QFETCH(int, which);
        QFETCH(int, key);
        QFETCH(QString, name);
        QFETCH(QString, path);
        showPanel(1200);
        waitForList();
        QApplication::setActiveWindow(m_fx.window());
        QVERIFY(QTest::qWaitForWindowActive(m_fx.window()));
        // Index 0 of the chain is the face and index 1 the plate, which is what the "which" column
        // counts.
        QWidget *picture = m_panel->list()->rowWidget(0)->focusChain().at(which);
        QCOMPARE(picture->accessibleName(), name);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(picture);
        QCOMPARE(spoken->text(QAccessible::Name), name);
        // Offering the press action lets assistive tools open the picture without sending a key.
        QVERIFY(spoken->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        picture->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(picture->hasFocus());
        QTest::keyClick(picture, Qt::Key(key));
        auto *page = qobject_cast<ImageZoom *>(m_fx.stack()->top());
        QVERIFY(page);
        QCOMPARE(page->path(), path);
    }

    // The guard hears of each confirmed exit, and of one that went without the camera's
    // picture; the notice never takes the keyboard from the filter.
    void aRegisteredExitIsAnnounced_data()
    {
        QTest::addColumn<bool>("cameraAnswers");
        QTest::addColumn<QString>("text");
        QTest::newRow("with the picture") << true << "Salida registrada: Ana Ruiz Delgado";
        QTest::newRow("camera without a picture") << false << "Salida registrada sin imagen de la cámara: Ana Ruiz Delgado";
    }

    void aRegisteredExitIsAnnounced()
    {
        QFETCH(bool, cameraAnswers);
        QFETCH(QString, text);
        showPanel(1200);
        waitForList();
        // Changed only for the second data row and before the click, because the snapshot is taken
        // as part of the exit. The exit is still registered; only the wording of the notice
        // differs.
        if (!cameraAnswers)
            m_fx.snapshots().setMode(CameraSnapshotServer::Mode::CutPicture);
        QVERIFY(!m_panel->exitNotice()->isVisible());
        QTest::mouseClick(m_panel->list()->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_VERIFY(m_panel->exitNotice()->isVisible());
        QCOMPARE(m_panel->exitNotice()->text(), text);
        QCOMPARE(QAccessible::queryAccessibleInterface(m_panel->exitNotice())->role(), QAccessible::AlertMessage);
        QTRY_COMPARE(QApplication::focusWidget(), m_panel->filterField()->editor());
        // Over the foot of the list, not in its layout: the rows do not move when it goes.
        QTRY_COMPARE(m_panel->model()->rowCount(), int(m_fx.site().visitors().size()));
        const QRect list = m_panel->list()->geometry();
        const QRect notice = m_panel->exitNotice()->geometry();
        QVERIFY(m_panel->rect().contains(notice));
        // QRect::bottom() is the last pixel row inside the rectangle, so height - 9 leaves a gap
        // of 8: in a panel 800 high the notice ends at 791, and rows 792 to 799 stay free.
        QCOMPARE(notice.bottom(), m_panel->height() - 9);
        // It hides no row and takes no click: the list keeps its foot free while it shows,
        // and every "Reg. salida" in view is reached at its centre.
        QWidget *viewport = m_panel->list()->viewport();
        // The viewport is mapped into the panel's coordinates, the same ones the notice's geometry
        // uses; otherwise the two rectangles could not be compared.
        const QRect rows(viewport->mapTo(m_panel, QPoint()), viewport->size());
        QVERIFY2(!rows.intersects(notice), qPrintable(QStringLiteral("rows end at %1, the notice starts at %2")
                                                          .arg(rows.bottom()).arg(notice.top())));
        int reached = 0;
        for (int row : m_panel->list()->rowsInView()) {
            QWidget *button = m_panel->list()->rowWidget(row)->exitButton();
            const QPoint centre = button->mapTo(m_fx.window(), button->rect().center());
            // A row cut off at the edge may have its button's centre outside the viewport, where
            // nobody could click it, so it is left out.
            if (!rows.contains(button->mapTo(m_panel, button->rect().center())))
                continue;
            QWidget *hit = m_fx.window()->childAt(centre);
            QVERIFY2(hit == button || button->isAncestorOf(hit), qPrintable(hit ? hit->objectName() : QStringLiteral("none")));
            ++reached;
        }
        // Guards the loop above: if each button had been skipped, it would have checked nothing.
        QVERIFY(reached > 0);
        // childAt passes over widgets that are transparent to the mouse, so getting something
        // other than the notice at its own centre shows that clicks go through it.
        QVERIFY(m_fx.window()->childAt(m_panel->mapTo(m_fx.window(), notice.center())) != m_panel->exitNotice());
        m_panel->exitNotice()->dismiss();
        QCoreApplication::processEvents();
        QCOMPARE(m_panel->list()->geometry(), list);
        m_fx.snapshots().setMode(CameraSnapshotServer::Mode::Digest);
    }

    // A picture that failed is asked for again as soon as the server answers a list, not
    // only once its failure is forgotten.
    void aFailedPictureIsAskedAgainAfterAFetch()
    {
        // Kept aside and replaced by an empty list, so that the first fetch brings no rows and
        // hence asks for no pictures before the refusals are in place.
        const json visitors = m_fx.site().visitors();
        m_fx.site().setVisitors(json::array());
        showPanel(1200);
        QTRY_VERIFY(!m_fx.site().requests().isEmpty());
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        // The rows come while the server refuses every picture.
        m_fx.site().setRawReply(QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"));
        // Handed straight to the provider, because a fetch would get the 503 as well and bring no
        // rows.
        provider().replaceVisitors(visitorsFromJson(visitors));
        QTRY_VERIFY(!m_panel->list()->rowsInView().isEmpty());
        QTRY_COMPARE(m_panel->list()->rowWidget(0)->facePicture()->state(), ImageNetwork::State::Failed);
        // Ends the fixed 503 replies and gives the site its visitors back, so both the list and
        // the pictures can be had again.
        m_fx.site().setRawReply(QByteArray(), 0);
        m_fx.site().setVisitors(visitors);
        // Rows bound again meanwhile (a filter) do not ask: the failure is remembered.
        const int asked = PictureService::instance().requestsSent();
        // Filtering and clearing binds the rows anew without a fetch. The number of requests sent
        // must stay the same, which shows that the failure is remembered across bindings.
        provider().filterVisitors(QStringLiteral("a"));
        provider().filterVisitors(QString());
        QTest::qWait(100);
        QCOMPARE(PictureService::instance().requestsSent(), asked);
        // A list fetched: the server answers again, and the pictures are asked for at once.
        ActionRunner::run(m_panel, [](VisitorsListProvider &p, QPointer<QWidget> c) -> QCoro::Task<void> {
            // The provider and the panel come in as parameters, which the coroutine keeps in its
            // own frame; captures would die with the temporary lambda at the first suspension. The
            // QPointer becomes null if the panel is deleted meanwhile.
            co_await p.getVisitors(c);
        }(provider(), m_panel), {.name = QStringLiteral("Lista de visitas")});
        QTRY_COMPARE(m_panel->list()->rowWidget(m_panel->list()->rowsInView().first())->facePicture()->state(),
                     ImageNetwork::State::Loaded);
    }

    void rowsStayFewWithManyVisitors()
    {
        // Set before the panel is shown, so that its first fetch already brings the 10000
        // visitors.
        m_fx.site().setVisitors(SiteSim::generatedVisitors(10000));
        showPanel(1366, 860);
        QTRY_COMPARE_WITH_TIMEOUT(m_panel->model()->rowCount(), 10000, 15000);
        const int inView = int(m_panel->list()->rowsInView().size());
        QVERIFY(inView > 0 && inView < 8);
        for (int step = 0; step < 50; ++step)
            m_panel->list()->verticalScrollBar()->setValue(m_panel->list()->verticalScrollBar()->value() + 173);
        // Scrolling must reuse row widgets instead of adding new ones: after 50 steps of 173, up
        // to 8650 in all, at most two more may exist than were in view at the start, so 7 in view
        // allow 9.
        QVERIFY(m_panel->list()->rowWidgetCount() <= inView + 2);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include below it is required
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TstVisitorsList)
#include "tst_visitors_list.moc"
