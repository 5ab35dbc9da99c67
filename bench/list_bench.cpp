// The visitor list panel with 10,000 visitors of the simulated site (another process),
// offscreen:
//  - a keystroke in the filter field to the list painted again, median, and as a ratio to a
//    bare QListView over a QSortFilterProxyModel filtering the same texts with the same
//    keys, typed in turn in the same run;
//  - the row widgets made, against the rows in view;
//  - scrolling from the top to the bottom: pictures asked only for rows that were in view,
//    none asked twice, and the picture cache never above its bound.
#include "app/app_window.h"
#include "widgets/picture_service.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "site_session.h"
#include "views/visitors/visitor_list_model.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitors_list.h"
#include "widgets/input_text.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QListView>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <cstdio>

namespace {

// Notes the first paint of the list after each change of its rows.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void typeKey(QWidget *field, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const auto fail = [](const char *what) {
        std::printf("list-keystroke-10k-ms: n/a ms (target: < 16) FAIL (%s)\n", what);
        return 1;
    };
    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]), {"--visitors", "10000", "--report-pictures"}))
        return fail("no site");
    Services services(Bench::siteServices(sim));
    if (!Bench::signIn(sim))
        return fail("no sign-in");

    AppWindow window;
    window.resize(1366, 860);
    auto *page = new QWidget;
    auto *panel = new VisitorsList(page);
    panel->setGeometry(0, 0, 1366 * 35 / 100, 860);
    window.pageStack()->push(page);
    window.show();
    if (!waitUntil([&] { return panel->model()->rowCount() == 10000; }, 30000))
        return fail("no list");
    waitUntil([] { return PictureService::instance().requestsPending() == 0; }, 10000);

    // The baseline: Qt's own filtered list over the same visitors' texts, in a window of
    // the same size, filtered as the guard types in a field of its own.
    QStringList texts;
    texts.reserve(10000);
    for (const Visitor &v : *SharedObjects::read<VisitorsListProvider>().allVisitors())
        texts << v.name + QLatin1Char(' ') + v.visitTo + QLatin1Char(' ') + v.visitReason + QLatin1Char(' ') + v.plate;
    QWidget bare;
    bare.resize(1366 * 35 / 100, 860);
    auto *bareField = new QLineEdit(&bare);
    bareField->setGeometry(0, 0, bare.width(), 56);
    QStringListModel bareTexts(texts);
    QSortFilterProxyModel bareFilter;
    bareFilter.setSourceModel(&bareTexts);
    bareFilter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto *bareList = new QListView(&bare);
    bareList->setGeometry(0, 56, bare.width(), bare.height() - 56);
    bareList->setModel(&bareFilter);
    QObject::connect(bareField, &QLineEdit::textChanged, &bareFilter, &QSortFilterProxyModel::setFilterFixedString);
    bare.show();
    PaintWatch bareWatch;
    bareList->viewport()->installEventFilter(&bareWatch);
    waitUntil([] { return false; }, 200);

    // Keystrokes: "a", "n", "a" typed, then taken back, over and over; ours and the
    // baseline's in turn, so that both meet the same load of the machine.
    QLineEdit *field = panel->filterField()->editor();
    PaintWatch watch;
    panel->list()->viewport()->installEventFilter(&watch);
    const struct { int key; const char *text; } strokes[] = {{Qt::Key_A, "a"}, {Qt::Key_N, "n"}, {Qt::Key_A, "a"},
                                                             {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""},
                                                             {Qt::Key_Backspace, ""}};
    std::vector<double> keystrokes;
    std::vector<double> bareKeystrokes;
    int mostRows = 0;
    for (int round = 0; round < 9; ++round) {
        window.activateWindow();
        field->setFocus();
        for (const auto &stroke : strokes) {
            bool reset = false;
            const auto connection = QObject::connect(panel->model(), &QAbstractItemModel::modelReset, [&] {
                reset = true;
                watch.painted = false;
            });
            QElapsedTimer clock;
            clock.start();
            typeKey(field, stroke.key, QString::fromLatin1(stroke.text));
            if (!waitUntil([&] { return reset; }, 2000))
                return fail("not filtered");
            // Rows that show the same visitors as before need no paint at all; the list is
            // painted once more all the same, as the baseline's is on every change.
            if (!watch.painted)
                panel->list()->viewport()->update();
            if (!waitUntil([&] { return watch.painted; }, 2000))
                return fail("not painted");
            keystrokes.push_back(double(clock.nsecsElapsed()) / 1e6);
            QObject::disconnect(connection);
            mostRows = std::max(mostRows, panel->list()->rowWidgetCount());
        }
        bare.activateWindow();
        bareField->setFocus();
        for (const auto &stroke : strokes) {
            bareWatch.painted = false;
            QElapsedTimer clock;
            clock.start();
            // The field's own editing, as a key would do it (its key events do not reach a
            // field of a window that is not active here).
            if (stroke.key == Qt::Key_Backspace)
                bareField->backspace();
            else
                bareField->insert(QString::fromLatin1(stroke.text));
            // As for ours: a filter that lets the same rows through needs no paint; the list
            // is painted once more all the same (coalesced with the one due, if any).
            bareList->viewport()->update();
            if (!waitUntil([&] { return bareWatch.painted; }, 2000))
                return fail("baseline not painted");
            bareKeystrokes.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    waitUntil([] { return PictureService::instance().requestsPending() == 0; }, 10000);
    const int inView = int(panel->list()->rowsInView().size());

    // From the top to the bottom, a page at a time.
    sim.output(); // what came before the scroll
    QSet<qint64> everInView;
    qint64 mostCache = 0;
    QScrollBar *bar = panel->list()->verticalScrollBar();
    bar->setValue(0);
    while (true) {
        QCoreApplication::processEvents();
        for (const int row : panel->list()->rowsInView())
            everInView.insert(panel->model()->visitor(row).id);
        mostCache = std::max(mostCache, PictureService::instance().cacheBytes());
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + panel->list()->viewport()->height());
    }
    waitUntil([] { return PictureService::instance().requestsPending() == 0; }, 120000);
    mostCache = std::max(mostCache, PictureService::instance().cacheBytes());
    QHash<QByteArray, int> asked;
    for (const QByteArray &line : sim.output().split('\n')) {
        if (line.startsWith("picture "))
            ++asked[line.mid(8)];
    }
    int repeated = 0;
    int outOfView = 0;
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        repeated += it.value() - 1;
        if (!everInView.contains(it.key().mid(it.key().lastIndexOf('/') + 1).toLongLong()))
            ++outOfView;
    }
    sim.stop();

    const double keystroke = Bench::median(keystrokes);
    const double bareKeystroke = Bench::median(bareKeystrokes);
    const double ratio = keystroke / std::max(bareKeystroke, 0.001);
    const bool fewRows = mostRows <= inView + 2;
    std::printf("list-keystroke-10k-ms: %.1f ms (target: < 16) %s\n", keystroke, keystroke < 16 ? "pass" : "FAIL");
    std::printf("list-keystroke-ratio: %.2f (%.1f ms against %.1f ms for QListView over QSortFilterProxyModel) "
                "(target: <= 1.0) %s\n",
                ratio, keystroke, bareKeystroke, ratio <= 1.0 ? "pass" : "FAIL");
    std::printf("list-row-widgets: %d widgets for %d rows in view (target: <= rows in view + 2) %s\n", mostRows,
                inView, fewRows ? "pass" : "FAIL");
    std::printf("list-scroll-pictures-asked: %d (target: informational) pass\n", int(asked.size()));
    std::printf("list-scroll-out-of-view-requests: %d (target: 0) %s\n", outOfView, outOfView == 0 ? "pass" : "FAIL");
    std::printf("list-scroll-repeated-requests: %d (target: 0) %s\n", repeated, repeated == 0 ? "pass" : "FAIL");
    std::printf("list-scroll-cache-peak-mb: %.1f MB (target: <= %.0f) %s\n", double(mostCache) / 1048576.0,
                double(PictureService::instance().cacheLimit()) / 1048576.0,
                mostCache <= PictureService::instance().cacheLimit() ? "pass" : "FAIL");
    return 0;
}
