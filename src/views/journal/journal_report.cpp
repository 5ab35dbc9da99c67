/*
 * Lays out a booth's exits report as an A4 PDF, in memory or written to a file. The records are
 * first split into local days and summed up, both for the whole period and day by day; then the
 * sheets are planned, and only then is anything drawn. Planning and drawing go through the same
 * block functions: given a null painter they only return the height they would take, so the two
 * passes agree on where each table starts. A block that changes height must therefore change it
 * the same way in both passes.
 */
#include "journal_report.h"

#include "journal/journal_summary.h"
#include "util/replace_file.h"
#include "util/version.h"
#include "widgets/exits_chart.h"
#include "widgets/utils.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// The page, in pixels of a 96-dpi A4 sheet.
constexpr int kResolution = 96;
// All lengths are in pixels at kResolution. The header and footer heights are taken off inside the
// margins, so on a sheet about 1123 high the content runs from 120 (56 + 64) to about 1039 (1123 -
// 56 - 28).
constexpr qreal kMargin = 56;
constexpr qreal kHeaderHeight = 64;
constexpr qreal kFooterHeight = 28;
constexpr qreal kRowHeight = 18;
constexpr qreal kLineHeight = 19;
// These caps limit the height of the absences block, which on a day's page decides how much room
// is left for the table below it.
constexpr int kAbsencesOnTheFirstPage = 8;
constexpr int kAbsencesOnADay = 6;

const QString kFamily = QStringLiteral("DejaVu Sans");
const QColor kInk(0x21, 0x21, 0x21);
const QColor kMuted(0x61, 0x61, 0x61);
const QColor kBar(0x3F, 0x51, 0xB5); // the theme's seed: the report looks like the booth's screens
const QColor kRule(0xBD, 0xBD, 0xBD);
const QColor kShade(0xEE, 0xEE, 0xF5);

// Sizes are in pixels, not points, so that text keeps its proportion to the row and line heights
// above, which are pixels too.
QFont font(int pixels, bool bold = false)
{
    QFont f(kFamily);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Fixed here so that the names of days and months come out in Spanish whatever the machine's own
// locale is.
const QLocale &spanish()
{
    static const QLocale locale(QLocale::Spanish, QLocale::Mexico);
    return locale;
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The locale writes the day's name in lower case, hence the capital added for a title. The quoted
// 'de' keeps its "d" from being read as the day number.
QString dayText(const QDate &day)
{
    return capitalised(spanish().toString(day, QStringLiteral("dddd d 'de' MMMM 'de' yyyy")));
}

QString shortDay(const QDate &day)
{
    return spanish().toString(day, QStringLiteral("d 'de' MMMM"));
}

// Says only what differs between the two ends: 3 to 9 March gives "del 3 al 9 de marzo de" and the
// year once, 28 February to 6 March names both months, and a change of year writes both dates in
// full. The year is compared before the month, since January of one year and January of the next
// would otherwise pass for the same month.
QString periodText(const QDate &first, const QDate &last)
{
    if (first == last)
        return spanish().toString(first, QStringLiteral("d 'de' MMMM 'de' yyyy"));
    if (first.year() != last.year())
        return QStringLiteral("del %1 al %2").arg(spanish().toString(first, QStringLiteral("d 'de' MMMM 'de' yyyy")),
                                                  spanish().toString(last, QStringLiteral("d 'de' MMMM 'de' yyyy")));
    if (first.month() != last.month())
        return QStringLiteral("del %1 al %2").arg(shortDay(first),
                                                  spanish().toString(last, QStringLiteral("d 'de' MMMM 'de' yyyy")));
    return QStringLiteral("del %1 al %2").arg(QString::number(first.day()),
                                              spanish().toString(last, QStringLiteral("d 'de' MMMM 'de' yyyy")));
}

// "Caseta Norte" for a booth named "Norte", and for one named so already.
QString boothTitle(const QString &booth)
{
    return booth.startsWith(QStringLiteral("caseta"), Qt::CaseInsensitive) ? booth : QStringLiteral("Caseta %1").arg(booth);
}

// "2 h 5 min", "12 min", "40 s".
QString duration(qint64 seconds)
{
    // A negative span counts as zero and reads "menos de 1 s".
    seconds = std::max<qint64>(0, seconds);
    if (seconds == 0)
        return QStringLiteral("menos de 1 s");
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    // Whole minutes, the rest dropped: 119 s is "1 min", and 7549 s is 125 minutes, so "2 h 5
    // min".
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

// The time alone within `day`, the day and time otherwise.
QString when(const QDateTime &at, const QDate &day)
{
    const QDateTime local = at.toLocalTime();
    // An invalid `day` matches no date, so the first page passes QDate() to have the day written
    // with each time.
    if (local.date() == day)
        return Utils::timeOfDay(local);
    return QStringLiteral("%1, %2").arg(shortDay(local.date()), Utils::timeOfDay(local));
}

QString absenceText(const JournalSummary::Away &away, const QDate &day, const QDateTime &now)
{
    // An end that is not valid marks an absence still open when the report was made; its length is
    // then asked for with the report's `now`.
    if (!away.to.isValid())
        return QStringLiteral("Desde %1, sin respuesta al hacer el informe (%2)")
            .arg(when(away.from, day), duration(away.seconds(now)));
    // The day once when it began and ended on the same one.
    const QDate began = away.from.toLocalTime().date();
    // Compared with the day it began, not with `day`: on the first page, where `day` is invalid,
    // an absence within one date names that date at its start and not again at its end.
    const QString end = away.to.toLocalTime().date() == began ? Utils::timeOfDay(away.to) : when(away.to, day);
    return QStringLiteral("%1 – %2 (%3)").arg(when(away.from, day), end, duration(away.seconds(now)));
}

QString waitText(const std::optional<JournalSummary::Wait> &wait, const QList<ExitJournal::Record> &records,
                 const QDate &day)
{
    if (!wait)
        return QStringLiteral("Espera más larga de una salida: ninguna salida enviada.");
    // Stays empty when no record has the wait's id; the line then gives the duration without
    // naming anyone.
    QString who;
    for (const ExitJournal::Record &record : records) {
        if (record.id == wait->recordId) {
            // Both texts go in through one arg() call, which replaces the markers in a single
            // pass, so a "%2" inside a visitor's name is printed as it is.
            who = QStringLiteral(" (%1, %2)").arg(record.exit.name.isEmpty() ? QStringLiteral("visita %1").arg(record.exit.visitorId)
                                                                            : record.exit.name,
                                                  when(record.exit.pressedAt, day));
            break;
        }
    }
    return QStringLiteral("Espera más larga de una salida: %1%2%3")
        .arg(duration(wait->seconds), who, wait->stillWaiting ? QStringLiteral(", aún pendiente de envío") : QString());
}

// The order matters: totals() shades the first row and sets it in bold, and fills the left column
// before the right one.
QList<std::pair<QString, int>> totalsRows(const JournalSummary::Totals &t)
{
    return {{QStringLiteral("Salidas"), t.all()},
            {QStringLiteral("Registradas"), t.registered},
            {QStringLiteral("Registradas, vistas en la lista"), t.seenInList},
            {QStringLiteral("Rechazadas"), t.refused},
            {QStringLiteral("Pendientes de envío"), t.pending},
            {QStringLiteral("Sin lista"), t.withoutList},
            {QStringLiteral("Sin imagen de la cámara"), t.withoutPicture}};
}

// The hour labels of a day's chart, as the booth's screens write times: "8 AM".
QStringList hourLabels(const JournalSummary &summary)
{
    // English on purpose, unlike the rest of the report, to get plain "AM" and "PM".
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    QStringList labels;
    // One label for each count in perHour, so the two lists given to the chart have the same
    // length.
    for (int i = 0; i < summary.perHour.size(); ++i)
        labels << english.toString(summary.hourStart(i), QStringLiteral("h AP"));
    return labels;
}

struct Column
{
    QString title;
    qreal share; // of the table's width
};
// The shares add up to 1, so the columns fill the table's width exactly. rowCells() returns its
// cells in this same order; a column added, removed or moved here needs the same change there.
const Column kColumns[] = {{QStringLiteral("Hora"), 0.13},
                           {QStringLiteral("Nombre o descripción"), 0.30},
                           {QStringLiteral("Placa"), 0.13},
                           {QStringLiteral("Destino"), 0.20},
                           {QStringLiteral("Motivo"), 0.24}};

// Without a name, a record in the WithoutList state is called "Vehículo sin lista" and one in
// another state goes by its visitor id. An empty plate or destination becomes a dash, so no cell
// in those columns is left blank.
QStringList rowCells(const ExitJournal::Record &record, const QDate &day)
{
    const ExitJournal::Exit &exit = record.exit;
    const QString name = !exit.name.isEmpty() ? exit.name
                         : record.state == ExitJournal::State::WithoutList ? QStringLiteral("Vehículo sin lista")
                                                                           : QStringLiteral("visita %1").arg(exit.visitorId);
    return {when(exit.pressedAt, day), name, exit.plate.isEmpty() ? QStringLiteral("—") : exit.plate,
            exit.destination.isEmpty() ? QStringLiteral("—") : exit.destination, ExitJournal::stateText(record)};
}

// One day's share of the report.
struct Day
{
    QDate date;
    JournalSummary summary;
};

// What goes on one sheet: the first page, a day's first page, or the rest of a day's list.
struct Sheet
{
    // Otherwise an index into m_days.
    int day = -1;       // -1: the first page
    int firstRow = 0;   // of the day's exits to look at
    // Zero is possible on a day's first sheet: a day with nothing to list still gets its page.
    int rows = 0;
    bool continued = false;
};

// Splits the records when constructed, then plans and draws in write(). It keeps references to the
// report and the device, so both must outlive it.
class Writer
{
public:
    Writer(const JournalReport &report, QPdfWriter &device)
        : m_report(report)
        , m_device(device)
    {
        // The size is read from the device once, so resolution, page size and margins must be set
        // before a Writer is made.
        const QRect page = QRect(QPoint(0, 0), device.pageLayout().paintRectPixels(kResolution).size());
        m_width = page.width();
        m_height = page.height();
        m_contentTop = kMargin + kHeaderHeight;
        m_contentBottom = m_height - kMargin - kFooterHeight;
        split();
    }

    void write()
    {
        // The plan comes first because each footer prints the total number of pages, known only
        // once every day's list has been divided into sheets.
        plan();
        QPainter painter(&m_device);
        painter.setRenderHint(QPainter::Antialiasing);
        for (qsizetype i = 0; i < m_sheets.size(); ++i) {
            // Starting the painter already opens the first page; a newPage() before the first
            // sheet would leave a blank one in front.
            if (i > 0)
                m_device.newPage();
            const Sheet &sheet = m_sheets[i];
            header(painter);
            if (sheet.day < 0)
                firstPage(&painter);
            else if (!sheet.continued)
                dayPage(&painter, sheet);
            else
                continuation(painter, sheet);
            footer(painter, int(i) + 1, int(m_sheets.size()));
        }
    }

private:
    // The records by the day they were pressed, each day summed up; the server's absences
    // read once over all the records, and each day given those that began in it.
    void split()
    {
        // From local midnight of the first day to local midnight after the last one, so a report
        // of a single day spans that whole day.
        const QDateTime from(m_report.firstDay, QTime(0, 0));
        const QDateTime to(m_report.lastDay.addDays(1), QTime(0, 0));
        m_period = JournalSummary::of(m_report.records, from, to, m_report.now);
        std::map<QDate, QList<ExitJournal::Record>> byDay;
        // Grouped by local date, as the booth sees it: an exit pressed shortly before midnight
        // stays on that day even if its UTC date is the next. Records dated outside the period are
        // grouped too, but the loop below does not pick them up.
        for (const ExitJournal::Record &record : m_report.records)
            byDay[record.exit.pressedAt.toLocalTime().date()].append(record);
        for (QDate date = m_report.firstDay; date <= m_report.lastDay; date = date.addDays(1)) {
            // byDay[date] gives an empty list for a day without records, so a quiet day still gets
            // a summary, a bar in the first chart and a page.
            Day day{date, JournalSummary::of(byDay[date], QDateTime(date, QTime(0, 0)),
                                             QDateTime(date.addDays(1), QTime(0, 0)), m_report.now)};
            // The absences found from this day's records alone are replaced by those of the whole
            // period that began on this date. One lasting from 22:00 to 01:00 is thus listed once,
            // at its full 3 h, on the day it began.
            day.summary.away.clear();
            for (const JournalSummary::Away &away : std::as_const(m_period.away)) {
                if (away.from.toLocalTime().date() == date)
                    day.summary.away.append(away);
            }
            m_days.append(std::move(day));
        }
    }

    // Which sheet shows what: a day's list goes on as many sheets as it needs.
    void plan()
    {
        // A default Sheet has day -1, which stands for the first page.
        m_sheets.append(Sheet{});
        // Below a title, the heading row and then the rows.
        const qreal continuedTop = title(nullptr, m_contentTop, QString(), 13);
        // One row is taken off for the heading. With the content ending near 1039 and the list
        // starting at 147 (120 + 13 + 14), 49 rows fit, so 48 exits. At least 1 is kept because
        // the loop below advances by this number and would not end with 0. The title size 13 must
        // match the one in continuation().
        const int rowsOnAPage = std::max(1, int((m_contentBottom - continuedTop) / kRowHeight) - 1);
        for (int d = 0; d < m_days.size(); ++d) {
            const int marked = int(m_days[d].summary.marked.size());
            // Measures the day's page without drawing it. Its absences take from one line to
            // eight, so the start of the table differs from day to day.
            const qreal tableTop = dayPage(nullptr, Sheet{d, 0, 0, false});
            // With a totals block and a single absences line the table starts at 500, which leaves
            // 29 rows, so 28 exits after the heading. Never below 0, should the blocks above leave
            // no room.
            const int first = std::max(0, int((m_contentBottom - tableTop) / kRowHeight) - 1);
            m_sheets.append(Sheet{d, 0, std::min(marked, first), false});
            // Goes on where the first sheet stopped, and does nothing when everything fitted
            // there. With 28 rows on the first sheet and 48 on the others, 100 exits are split 28,
            // 48 and 24.
            for (int row = std::min(marked, first); row < marked; row += rowsOnAPage)
                m_sheets.append(Sheet{d, row, std::min(rowsOnAPage, marked - row), true});
        }
    }

    // Ends with a rule 52 below the margin; kHeaderHeight leaves 12 more before the content.
    void header(QPainter &p)
    {
        p.setPen(kInk);
        p.setFont(font(18, true));
        p.drawText(QRectF(kMargin, kMargin, m_width - 2 * kMargin, 26), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Informe de salidas · %1").arg(boothTitle(m_report.booth)));
        p.setPen(kMuted);
        p.setFont(font(12));
        p.drawText(QRectF(kMargin, kMargin + 28, m_width - 2 * kMargin, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Sitio %1 · %2").arg(m_report.site, periodText(m_report.firstDay, m_report.lastDay)));
        p.setPen(QPen(kRule, 1));
        p.drawLine(QPointF(kMargin, kMargin + 52), QPointF(m_width - kMargin, kMargin + 52));
    }

    void footer(QPainter &p, int page, int pages)
    {
        p.setPen(kMuted);
        p.setFont(font(10));
        // The report's own moment, not the clock at the time of drawing, so it agrees with the
        // durations counted up to `now`.
        const QDateTime now = m_report.now.toLocalTime();
        p.drawText(QRectF(kMargin, m_height - kMargin - 16, m_width - 2 * kMargin, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Hecho el %1 a las %2 · Residencial Salida %3")
                       .arg(spanish().toString(now.date(), QStringLiteral("d 'de' MMMM 'de' yyyy")),
                            Utils::timeOfDay(now), QStringLiteral(RESIDENCIAL_VERSION)));
        // Shares its rectangle with the text before it; the opposite alignments keep the two at
        // either end.
        p.drawText(QRectF(kMargin, m_height - kMargin - 16, m_width - 2 * kMargin, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Página %1 de %2").arg(page).arg(pages));
    }

    // Each block draws when given a painter and only measures without one; each returns where
    // the next begins.
    qreal title(QPainter *p, qreal y, const QString &text, int pixels = 16)
    {
        if (p) {
            p->setPen(kInk);
            p->setFont(font(pixels, true));
            p->drawText(QRectF(kMargin, y, m_width - 2 * kMargin, pixels + 8), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        // The text's box is `pixels` + 8 high and 6 more are left below it, so a title of 16 takes
        // 30 whether or not it is drawn.
        return y + pixels + 14;
    }

    qreal line(QPainter *p, qreal y, const QString &text, const QColor &colour = kInk)
    {
        if (p) {
            p->setPen(colour);
            p->setFont(font(12));
            // Measured against the PDF device, so that the text is cut to the width it has on that
            // page. Cutting it rather than wrapping it keeps the block one line high, which the
            // measuring pass counts on.
            const QFontMetricsF metrics(font(12), &m_device);
            p->drawText(QRectF(kMargin, y, m_width - 2 * kMargin, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(text, Qt::ElideRight, m_width - 2 * kMargin));
        }
        return y + kLineHeight;
    }

    // The totals in two columns of label and number.
    qreal totals(QPainter *p, qreal y, const JournalSummary::Totals &t)
    {
        const QList<std::pair<QString, int>> rows = totalsRows(t);
        const qreal half = (m_width - 2 * kMargin) / 2;
        // Rounded up, so an odd row goes to the left: seven rows make four and three, and the
        // block takes 4 × 19 + 12 = 88.
        const int perColumn = int((rows.size() + 1) / 2);
        // Without a painter the loop ends at once, and only the height is worked out.
        for (int i = 0; p && i < rows.size(); ++i) {
            const qreal x = kMargin + (i < perColumn ? 0 : half);
            const qreal rowY = y + kLineHeight * (i % perColumn);
            if (i == 0) {
                p->fillRect(QRectF(x, rowY, half - 16, kLineHeight), kShade);
            }
            p->setPen(kInk);
            p->setFont(font(12, i == 0));
            p->drawText(QRectF(x + 6, rowY, half - 90, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter, rows[i].first);
            p->drawText(QRectF(x + half - 96, rowY, 74, kLineHeight), Qt::AlignRight | Qt::AlignVCenter,
                        QString::number(rows[i].second));
        }
        return y + kLineHeight * perColumn + 12;
    }

    qreal chart(QPainter *p, qreal y, const ExitsChartData &data, qreal height = 170)
    {
        if (p) {
            p->setFont(font(10));
            paintExitsChart(*p, QRectF(kMargin, y, m_width - 2 * kMargin, height), data, {kBar, kMuted, kRule});
        }
        return y + height + 12;
    }

    // Takes one line when there were no absences; otherwise a heading, up to `most` entries, and
    // one more line when some were left out.
    qreal absences(QPainter *p, qreal y, const JournalSummary &summary, const QDate &day, int most)
    {
        const QList<JournalSummary::Away> &away = summary.away;
        if (away.isEmpty())
            return line(p, y, QStringLiteral("Servidor del sitio: respondió a cada envío."));
        // The number and the total time cover every absence in the list, including those not
        // written out below.
        y = line(p, y, QStringLiteral("Servidor del sitio sin respuesta: %1 %2, %3 en total.")
                           .arg(away.size())
                           .arg(away.size() == 1 ? QStringLiteral("vez") : QStringLiteral("veces"),
                                duration(summary.awaySeconds())));
        // The longest first when they do not all fit.
        QList<JournalSummary::Away> shown = away;
        if (shown.size() > most) {
            // Sorted by length to choose which to keep, then by start to show them in order of
            // time. With 9 absences and `most` at 6, the six longest appear from first to last,
            // followed by "y 3 más, más cortas." The sorting is done on a copy, so the summary
            // keeps its own order.
            std::stable_sort(shown.begin(), shown.end(), [this](const auto &a, const auto &b) {
                return a.seconds(m_report.now) > b.seconds(m_report.now);
            });
            shown = shown.mid(0, most);
            std::stable_sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.from < b.from; });
        }
        for (const JournalSummary::Away &a : std::as_const(shown))
            y = line(p, y, QStringLiteral("    ") + absenceText(a, day, m_report.now));
        if (away.size() > most)
            y = line(p, y, QStringLiteral("    y %1 más, más cortas.").arg(away.size() - most), kMuted);
        return y;
    }

    // Uses the whole period's summary, except for the chart, which has one bar for each day.
    qreal firstPage(QPainter *p)
    {
        const int days = int(m_days.size());
        qreal y = title(p, m_contentTop, days == 1 ? QStringLiteral("Resumen del día")
                                                   : QStringLiteral("Resumen de %1 días").arg(days));
        y = totals(p, y, m_period.totals);
        y = title(p, y, QStringLiteral("Salidas por día"), 13);
        ExitsChartData perDay;
        for (const Day &day : std::as_const(m_days)) {
            perDay.counts << day.summary.totals.all();
            // Only the day of the month, so in a period that crosses into another month the labels
            // start again from 1.
            perDay.labels << QString::number(day.date.day());
        }
        y = chart(p, y, perDay);
        y = title(p, y, QStringLiteral("Servidor del sitio y esperas"), 13);
        // An invalid day, so that each time is written with its date, as this page may span
        // several days.
        y = absences(p, y, m_period, QDate(), kAbsencesOnTheFirstPage);
        y = line(p, y, waitText(m_period.longestWait, m_report.records, QDate()));
        y += 8;
        y = title(p, y, QStringLiteral("Salidas a revisar"), 13);
        const int refused = m_period.totals.refused;
        const int unlisted = m_period.totals.withoutList;
        if (refused + unlisted == 0)
            return line(p, y, QStringLiteral("Ninguna salida rechazada ni sin lista."));
        // Reached only when at least one of the two counts is above zero, so the first case always
        // has something to name. The cases keep number and noun in agreement: 0 and 3 give "3 sin
        // lista", 1 and 2 give "1 rechazada y 2 sin lista", 4 and 1 give "4 rechazadas y 1 sin
        // lista".
        const QString counted = refused == 0     ? QStringLiteral("%1 sin lista").arg(unlisted)
                                : unlisted == 0  ? (refused == 1 ? QStringLiteral("1 rechazada")
                                                                 : QStringLiteral("%1 rechazadas").arg(refused))
                                : refused == 1   ? QStringLiteral("1 rechazada y %1 sin lista").arg(unlisted)
                                                 : QStringLiteral("%1 rechazadas y %2 sin lista").arg(refused).arg(unlisted);
        const bool one = refused + unlisted == 1;
        return line(p, y, one ? QStringLiteral("%1: en la página de su día.").arg(counted)
                              : QStringLiteral("%1: cada una en la página de su día.").arg(counted));
    }

    // A day's first sheet; without a painter, where its list of exits begins.
    qreal dayPage(QPainter *p, const Sheet &sheet)
    {
        const Day &day = m_days[sheet.day];
        const JournalSummary &s = day.summary;
        qreal y = title(p, m_contentTop, dayText(day.date));
        // The muted line is shorter than the totals block. Both passes make this same choice from
        // the same summary, so the measured start of the table still holds.
        if (s.totals.all() == 0)
            y = line(p, y, QStringLiteral("Sin salidas este día."), kMuted);
        else
            y = totals(p, y, s.totals);
        y = title(p, y, QStringLiteral("Salidas por hora"), 13);
        y = chart(p, y, ExitsChartData{s.perHour, hourLabels(s)}, 150);
        y = absences(p, y, s, day.date, kAbsencesOnADay);
        y = line(p, y, waitText(s.longestWait, m_report.records, day.date));
        y += 8;
        // The count for the whole day, even when part of the list goes on later sheets.
        const int marked = int(s.marked.size());
        y = title(p, y, QStringLiteral("Rechazadas y sin lista (%1)").arg(marked), 13);
        if (marked == 0)
            return line(p, y, QStringLiteral("Ninguna."), kMuted);
        return table(p, y, sheet);
    }

    // Only ever drawn: plan() works out the room on these sheets from the title's height alone.
    void continuation(QPainter &p, const Sheet &sheet)
    {
        const qreal y = title(&p, m_contentTop, QStringLiteral("%1: rechazadas y sin lista (continúa)")
                                                    .arg(dayText(m_days[sheet.day].date)), 13);
        table(&p, y, sheet);
    }

    qreal table(QPainter *p, qreal y, const Sheet &sheet)
    {
        const qreal width = m_width - 2 * kMargin;
        // Unlike the other blocks, it does not return its end when measuring but its own start,
        // from which plan() works out how many rows fit.
        if (!p)
            return y; // where the heading goes
        const Day &day = m_days[sheet.day];
        const QFont cells = font(11);
        const QFontMetricsF metrics(cells, &m_device);
        // Draws one row at `y` and moves `y` down past it; the lambda captures it by reference, so
        // successive calls stack the rows.
        const auto row = [&](const QStringList &texts, bool heading) {
            if (heading)
                p->fillRect(QRectF(kMargin, y, width, kRowHeight), kShade);
            p->setFont(heading ? font(11, true) : cells);
            p->setPen(kInk);
            qreal x = kMargin;
            for (int c = 0; c < texts.size(); ++c) {
                const qreal w = width * kColumns[c].share;
                // Each cell is inset by 4 on both sides and its text is cut to what remains, so a
                // long name does not run into the next column.
                p->drawText(QRectF(x + 4, y, w - 8, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                            metrics.elidedText(texts[c], Qt::ElideRight, w - 8));
                x += w;
            }
            y += kRowHeight;
        };
        QStringList headings;
        for (const Column &column : kColumns)
            headings << column.title;
        row(headings, true);
        // plan() keeps firstRow + rows within the day's marked exits, so the index below needs no
        // check of its own.
        for (int i = sheet.firstRow; i < sheet.firstRow + sheet.rows; ++i) {
            row(rowCells(day.summary.marked[i], day.date), false);
            p->setPen(QPen(kRule, 0.5));
            // `y` has already moved on, so the rule falls under the row just drawn.
            p->drawLine(QPointF(kMargin, y), QPointF(kMargin + width, y));
        }
        return y;
    }

    const JournalReport &m_report;
    QPdfWriter &m_device;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_contentTop = 0;
    qreal m_contentBottom = 0;
    JournalSummary m_period;
    // In order of date, one for each day of the period; Sheet::day points into it, so it must not
    // change once the sheets are planned.
    QList<Day> m_days;
    QList<Sheet> m_sheets;
};

} // namespace

QByteArray JournalReport::pdf() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The block below ends the painter and the device before the bytes are returned, so the PDF is
    // complete by then.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter device(&buffer);
        // Brings the device's units to those of the layout constants; at another resolution the
        // same numbers would give a different size on paper.
        device.setResolution(kResolution);
        device.setPageSize(QPageSize(QPageSize::A4));
        // No margins on the device, because Writer leaves its own; with both, the content would be
        // inset twice.
        device.setPageMargins(QMarginsF(0, 0, 0, 0));
        device.setTitle(QStringLiteral("Informe de salidas · %1").arg(boothTitle(booth)));
        device.setCreator(QStringLiteral("Residencial Salida %1").arg(QStringLiteral(RESIDENCIAL_VERSION)));
        Writer(*this, device).write();
    }
    return bytes;
}

bool JournalReport::write(const QString &path, QString *error) const
{
    // The whole PDF is built in memory before the file is dealt with, and the result of replacing
    // the file is passed on to the caller.
    return replaceFile(path, pdf(), error);
}
