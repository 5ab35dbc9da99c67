/*
 * Lists the recent exits from the journal as cards, under a summary in words and a chart by the
 * hour. The constructor builds the empty page and starts load(), which reads the records, sums
 * them up, adds the cards in batches and then fills in their pictures. Once load() has set
 * m_complete, changes reported by Exits run follow(), which reads the journal again and updates
 * the cards in place through m_shown. Both are coroutines that the page may not outlive, so they
 * check a guarded pointer after each wait before touching a member.
 */
#include "journal_page.h"

#include "journal/journal_summary.h"
#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "views/visitors/image_zoom.h"
#include "widgets/action_runner.h"
#include "widgets/button.h"
#include "widgets/exits_chart.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"
#include "widgets/utils.h"

#include "util/clock.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr int kPictureWidth = 120;
// 120 × 9 / 16 = 67.5, rounded up.
constexpr int kPictureHeight = 68; // a 16:9 picture at that width
// Entries made in one turn of the event loop: the window answers between them.
constexpr int kEntriesAtOnce = 8;

// Takes the record by value, since the coroutine goes on after the click handler that started it
// has returned. A picture that cannot be read ends in an OperatorError, thrown to the runner of
// the action; a page no longer mounted ends it silently.
QCoro::Task<void> openFullPicture(QPointer<QWidget> page, ExitJournal::Record record)
{
    const QImage picture = co_await SharedObjects::read<Exits>().picture(record);
    if (!isMounted(page))
        co_return;
    if (picture.isNull())
        throw OperatorError(QStringLiteral("No se pudo leer la foto de esta salida en la bitácora."));
    if (PageStack *stack = PageStack::of(page))
        stack->push(new ImageZoom(picture));
}

// The exit of the visitor that a car not on the list turned out to be.
QCoro::Task<void> registerFor(QPointer<QWidget> page, ExitJournal::Record unlisted, qint64 visitorId)
{
    // The task gets a name before it is awaited, which keeps temporaries out of the co_await
    // expression (see load()). The reply itself is not used here.
    QCoro::Task<ApiResponse> registering = SharedObjects::read<Exits>().registerForUnlisted(page, std::move(unlisted), visitorId);
    co_await std::move(registering);
}

} // namespace

JournalPage::JournalPage(QWidget *parent)
    : PushedPage(QStringLiteral("SALIDAS"), parent)
    , m_list(new QWidget)
    , m_rows(new QVBoxLayout(m_list))
    , m_message(new QLabel(this))
    , m_totals(new QLabel(this))
    , m_chart(new ExitsChart(QStringLiteral("Salidas por hora, últimas 24 horas"), this))
{
    setObjectName(QStringLiteral("journalPage"));
    // What the day came to, above the list and never scrolled away.
    auto *summary = new QWidget(this);
    summary->setObjectName(QStringLiteral("journalSummary"));
    auto *summed = new QVBoxLayout(summary);
    summed->setContentsMargins(Metrics::kPanelPadding, Metrics::kPanelPadding, Metrics::kPanelPadding, 0);
    summed->setSpacing(Metrics::kRowSpacing);
    m_totals->setObjectName(QStringLiteral("journalTotals"));
    m_totals->setWordWrap(true);
    m_totals->setText(QStringLiteral("Últimas 24 horas: leyendo la bitácora..."));
    m_totals->setAccessibleName(m_totals->text());
    summed->addWidget(m_totals);
    summed->addWidget(m_chart);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("journalList"));
    scroll->setAccessibleName(QStringLiteral("Salidas de las últimas 24 horas"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_rows->setContentsMargins(Metrics::kPanelPadding, Metrics::kPanelPadding, Metrics::kPanelPadding,
                               Metrics::kPanelPadding);
    m_rows->setSpacing(Metrics::kPanelPadding);
    m_message->setObjectName(QStringLiteral("journalMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setText(QStringLiteral("Leyendo la bitácora de salidas..."));
    m_message->setAccessibleName(m_message->text());
    m_rows->addWidget(m_message);
    // Stays the last item of the layout: load() inserts each entry just before it.
    m_rows->addStretch();
    scroll->setWidget(m_list);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(summary);
    column->addWidget(scroll, 1);
    setContent(content);
    ActionRunner::run(this, load(), {.name = QStringLiteral("Bitácora de salidas (SALIDAS)")});
    // Until m_complete is set, a change is passed over, so follow() never runs while load() is
    // still adding entries to m_shown.
    SharedObjects::read<Exits>().watch(this, [this] {
        if (!m_complete)
            return; // what the load reads is the newest already
        ActionRunner::run(this, follow(), {.name = QStringLiteral("Bitácora de salidas (SALIDAS)")});
    });
}

// The states of the entries shown, read again: only the text of an entry whose state changed
// is changed, so that nothing moves under the guard's eyes or a screen reader's cursor.
QCoro::Task<void> JournalPage::follow()
{
    // Only one run at a time: a change that comes during a run just leaves a mark, and the run
    // under way goes round once more. Three changes during one read therefore cost one further
    // read, not three.
    if (m_following) {
        m_followAgain = true;
        co_return;
    }
    const QPointer<JournalPage> self(this);
    m_following = true;
    do {
        // Cleared before the read, not after it: a change that arrives while the read is waiting
        // sets it again and is not lost.
        m_followAgain = false;
        const QDateTime now = Clock::current().currentDateTime();
        const QDateTime from = now.addSecs(-std::chrono::seconds(kShown).count());
        const Exits::History history = co_await SharedObjects::read<Exits>().since(from);
        if (!self)
            co_return;
        // When the journal cannot be read, the totals and the chart keep their last values.
        if (history.problem.isEmpty())
            sumUp(history.records, now);
        // `a` is the record just read. With an id of 0 it has no number to go by, so the visitor
        // and the moment of the press together identify it.
        const auto same = [](const ExitJournal::Record &a, const ExitJournal::Record &b) {
            return a.id != 0 ? a.id == b.id : a.exit.visitorId == b.exit.visitorId && a.exit.pressedAt == b.exit.pressedAt;
        };
        for (Shown &shown : m_shown) {
            const auto found = std::find_if(history.records.cbegin(), history.records.cend(),
                                            [&](const ExitJournal::Record &r) { return same(r, shown.record); });
            // An entry missing from what was read, for instance because it has grown older than
            // the period shown, keeps its card and its last state. No card is added or removed
            // here.
            if (found == history.records.cend()
                || (found->state == shown.record.state && found->refusedStatus == shown.record.refusedStatus
                    && found->linkedTo == shown.record.linkedTo))
                continue;
            // These three are the fields compared above; a further field that may change has to be
            // added in both places.
            shown.record.state = found->state;
            shown.record.refusedStatus = found->refusedStatus;
            shown.record.linkedTo = found->linkedTo;
            if (shown.record.linkedTo != 0 && shown.suggestion)
                shown.suggestion->hide(); // its exit is registered: nothing left to offer
            if (shown.text)
                describe(shown.text, shown.record, now);
        }
    } while (m_followAgain);
    m_following = false;
}

// Relies on makeEntry() giving each card this object name and m_list as its direct parent.
QList<QWidget *> JournalPage::entries() const
{
    return m_list->findChildren<QWidget *>(QStringLiteral("journalEntry"), Qt::FindDirectChildrenOnly);
}

// Runs once, from the constructor. An unreadable or empty journal leaves a message in place of
// entries, yet still goes through to completed(), so that later changes are followed.
QCoro::Task<void> JournalPage::load()
{
    const QPointer<JournalPage> self(this);
    Exits &exits = SharedObjects::read<Exits>();
    // Taken once for the whole load, so that the totals and the entries word their days against
    // the same moment, however long the pauses last.
    const QDateTime now = Clock::current().currentDateTime();
    // (No temporary inside a co_await expression: GCC 12 destroys those twice.)
    const QDateTime from = now.addSecs(-std::chrono::seconds(kShown).count());
    const Exits::History history = co_await exits.since(from);
    if (!self)
        co_return;
    if (history.problem.isEmpty())
        sumUp(history.records, now);
    else
        m_totals->hide();
    if (!history.problem.isEmpty())
        m_message->setText(QStringLiteral("La bitácora de salidas no está disponible: %1.").arg(history.problem));
    else if (history.records.isEmpty())
        m_message->setText(QStringLiteral("Sin salidas en las últimas 24 horas."));
    else
        m_message->hide();
    m_message->setAccessibleName(m_message->text());

    // The entries first, a few at a time; then their pictures, one at a time off this thread.
    std::vector<std::pair<QPointer<QToolButton>, qsizetype>> pictures;
    for (qsizetype i = 0; i < history.records.size(); ++i) {
        if (i > 0 && i % kEntriesAtOnce == 0) {
            // A wait of zero hands control back to the event loop. With 20 records it happens
            // before entries 8 and 16, counted from 0; the page may be closed meanwhile, hence the
            // check.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return;
        }
        // makeEntry() sets this only for a record with a picture; otherwise it stays null and
        // nothing is queued for the second pass.
        QToolButton *picture = nullptr;
        // Above the stretch that keeps the entries at the top.
        m_rows->insertWidget(m_rows->count() - 1, makeEntry(history.records[i], now, &picture));
        if (picture)
            pictures.emplace_back(picture, i);
    }
    // The indexes stay valid across the waits because `history` is constant and lives in this
    // coroutine. The buttons are guarded pointers, since they belong to the page and not to the
    // coroutine.
    for (const auto &[button, index] : pictures) {
        const QImage small = co_await exits.picture(history.records[index], kPictureWidth);
        if (!self)
            co_return;
        if (button && !small.isNull()) {
            // Only a picture taller than the box is scaled again: one of 120 by 90 becomes 90 by
            // 68, while one of 120 by 68 is used as it is.
            const QPixmap pixmap = QPixmap::fromImage(small.height() > kPictureHeight
                                                          ? small.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation)
                                                          : small);
            button->setIcon(QIcon(pixmap));
            button->setIconSize(pixmap.size());
        }
    }
    // Set before the signal, so that whoever hears completed() finds a page that already follows
    // changes.
    m_complete = true;
    emit completed();
}

// Builds one card and notes it in m_shown for follow(); the caller puts it in the layout.
// `*picture` is written only when the record has a picture, so the caller must set it to null
// first.
QWidget *JournalPage::makeEntry(const ExitJournal::Record &record, const QDateTime &now, QToolButton **picture)
{
    auto *entry = new QFrame(m_list);
    entry->setObjectName(QStringLiteral("journalEntry"));
    entry->setAutoFillBackground(true);
    QPalette card = entry->palette();
    card.setColor(QPalette::Window, Theme::surface());
    entry->setPalette(card);
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding);
    row->setSpacing(Metrics::kRowSpacing);

    const ExitJournal::Exit &exit = record.exit;
    if (record.hasPicture) {
        const QString name = QStringLiteral("Foto de la salida de %1").arg(exit.name);
        QToolButton *open = makeIconButton(QIcon(), name, {.iconSize = kPictureWidth}, entry);
        open->setFixedSize(kPictureWidth + 8, kPictureHeight + 8);
        // The record is captured by value: the list it comes from is gone once load() ends.
        connect(open, &QToolButton::clicked, this, [this, record] { openPicture(record); });
        row->addWidget(open, 0, Qt::AlignTop);
        *picture = open;
    } else {
        auto *none = new QLabel(QStringLiteral("Sin imagen"), entry);
        none->setAccessibleName(none->text());
        // The same size as the picture button, so that the texts of all entries start at the same
        // distance from the left.
        none->setFixedSize(kPictureWidth + 8, kPictureHeight + 8);
        none->setAlignment(Qt::AlignCenter);
        row->addWidget(none, 0, Qt::AlignTop);
    }

    auto *text = new QLabel(entry);
    text->setObjectName(QStringLiteral("journalEntryText"));
    text->setTextFormat(Qt::RichText);
    // The text's own width is ignored: its lines do not wrap, and a long name would otherwise
    // widen the list, which has no horizontal scroll bar.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = text->font();
    font.setPixelSize(Metrics::kRichTextFontSize);
    text->setFont(font);
    describe(text, record, now);
    QWidget *suggestion = makeSuggestion(record, entry);
    if (suggestion) {
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(Metrics::kRowSpacing);
        column->addWidget(text);
        column->addWidget(suggestion, 0, Qt::AlignLeft);
        row->addLayout(column, 1);
    } else {
        row->addWidget(text, 1);
    }
    // This copy of the record is what follow() compares with the journal and brings up to date;
    // the copies held by the buttons stay as they were made.
    m_shown.append({record, text, suggestion});
    return entry;
}

// Gives a button that registers the exit of the visitor Exits finds for this record, or null when
// it finds none; makeEntry() then lays out the text alone.
QWidget *JournalPage::makeSuggestion(const ExitJournal::Record &record, QWidget *entry)
{
    Exits &exits = SharedObjects::read<Exits>();
    const std::optional<Visitor> visitor = exits.visitorFor(record);
    if (!visitor)
        return nullptr;
    const QString label = visitor->visitTo.isEmpty()
        ? QStringLiteral("¿Es %1? Registrar su salida").arg(visitor->name)
        : QStringLiteral("¿Es %1 (%2)? Registrar su salida").arg(visitor->name, visitor->visitTo);
    const qint64 id = visitor->id;
    auto *button = new Button(label, {}, true, {}, {}, entry);
    button->setObjectName(QStringLiteral("unlistedSuggestion"));
    // Set after construction because the action needs the button itself. The pointer is guarded,
    // as the action and its `restore` may run when the card is already gone.
    button->setAction([this, record, id, button = QPointer<Button>(button)] {
        if (button)
            button->setEnabled(false); // one exit per press
        ActionRunner::run(this, registerFor(this, record, id),
                          {.name = QStringLiteral("Salida de un vehículo sin lista (SALIDAS)"),
                           .failureMessage = Exits::words({.what = Exits::Told::NotConfirmed}),
                           .restore = [button] {
                               if (button)
                                   button->setEnabled(true);
                           }});
    });
    return button;
}

// Writes both the visible text and the one for screen readers. makeEntry() uses it for a new card
// and follow() for a changed one, so the two cannot drift apart.
void JournalPage::describe(QLabel *text, const ExitJournal::Record &record, const QDateTime &now)
{
    const ExitJournal::Exit &exit = record.exit;
    const QString time = Utils::dayAndTime(exit.pressedAt, now);
    const QString state = ExitJournal::stateText(record);
    const QString plate = exit.plate.isEmpty() ? QStringLiteral("—") : exit.plate;
    // A car not on the list has the guard's words for a name, and where it went.
    const bool unlisted = record.state == ExitJournal::State::WithoutList;
    // The journal's name comes first; the fixed words stand in only for a car not on the list, and
    // any other record without a name shows an empty one.
    const QString name = !exit.name.isEmpty() ? exit.name : unlisted ? QStringLiteral("Vehículo sin lista") : QString();
    const QString where = unlisted && !exit.destination.isEmpty() ? QStringLiteral(" · Destino: %1").arg(exit.destination) : QString();
    // Who first, as the rows show visitors; then when, the plate, and how it ended (in the
    // error colour while it waits or was refused, or waits for its visitor). Three lines of
    // their own: no line is wrapped, so that a long day is laid out without measuring each text.
    const bool unsettled = record.state == ExitJournal::State::Pending || record.state == ExitJournal::State::Refused
                           || (unlisted && record.linkedTo == 0);
    // The label reads rich text, so the name, the plate and the destination are escaped. All
    // values go into one arg() call, which fills the places in a single pass: a name holding "%2"
    // stays as typed instead of taking the time.
    text->setText(QStringLiteral("<b>%1</b><br>%2 · Placa: %3%4<br><span style=\"color:%5\"><b>%6</b></span>")
                      .arg(name.toHtmlEscaped(), time, plate.toHtmlEscaped(), where.toHtmlEscaped(),
                           (unsettled ? Theme::error() : Theme::muted()).name(), state));
    // Plain text without markup, so the values go in unescaped; escaped, an "&" would be read out
    // as "&amp;".
    text->setAccessibleName(QStringLiteral("%1, %2, placa %3%4, %5").arg(name, time, plate, where, state));
}

// The 24 clock hours up to this one: the totals in words, and the chart by the hour.
void JournalPage::sumUp(const QList<ExitJournal::Record> &records, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    // The current hour counts as the last of the 24, so only 23 are taken off: at 14:25 the hour
    // starts at 14:00, and the period at 15:00 the day before.
    const QDateTime from = QDateTime(local.date(), QTime(local.time().hour(), 0)).addSecs(-23 * 3600);
    // The end lies one millisecond past `now`, so that an exit pressed in this very millisecond
    // still comes before it.
    const JournalSummary summary = JournalSummary::of(records, from, local.addMSecs(1), now);
    const JournalSummary::Totals &t = summary.totals;
    // Only 1 takes the singular; 0 takes the plural, as in "0 registradas".
    const auto count = [](int n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
    };
    // Registered, refused, pending and off-list exits are named even at zero; those seen in the
    // list, and those without a picture, only when there are some.
    QStringList parts{count(t.registered, "registrada", "registradas")};
    if (t.seenInList > 0)
        parts << count(t.seenInList, "vista en la lista", "vistas en la lista");
    parts << count(t.refused, "rechazada", "rechazadas") << count(t.pending, "pendiente", "pendientes")
          << count(t.withoutList, "sin lista", "sin lista");
    QString text = QStringLiteral("Últimas 24 horas (desde %1): %2 — %3.")
                       .arg(Utils::dayAndTime(from, now), count(t.all(), "salida", "salidas"), parts.join(QStringLiteral(", ")));
    if (t.withoutPicture > 0)
        text += QStringLiteral(" %1 sin imagen de la cámara.").arg(t.withoutPicture);
    m_totals->setText(text);
    m_totals->setAccessibleName(text);
    // Brings the totals back if load() hid them because the journal could not be read and a later
    // follow() could.
    m_totals->show();
    // A fixed locale, so that the hours read "3 PM" whatever the system's language is. Made once,
    // as sumUp() runs again with each change followed.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    ExitsChartData data;
    data.counts = summary.perHour;
    // One label for each count, in the same order, so the two lists match by index.
    for (int i = 0; i < summary.perHour.size(); ++i)
        data.labels << english.toString(summary.hourStart(i), QStringLiteral("h AP"));
    m_chart->setData(std::move(data));
}

void JournalPage::openPicture(const ExitJournal::Record &record)
{
    ActionRunner::run(this, openFullPicture(this, record), {.name = QStringLiteral("Foto de una salida (SALIDAS)")});
}
