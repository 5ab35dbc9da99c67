/*
 * Renders records as one CSV text built in memory: they are sorted, each becomes a row, and the
 * whole is encoded as UTF-8 at the end. Free text goes through one quoting helper and times
 * through another. No state is kept between calls.
 */
#include "journal_csv.h"

#include <QStringList>

#include <algorithm>

namespace {

QString field(QString text)
{
    // The names come from the site: one typed as "=HYPERLINK(...)" must stay a name.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    // Doubled before the outer quotes are added, or those would be doubled too: -5" becomes '-5",
    // then '-5"", then "'-5""".
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString timeText(const QDateTime &at)
{
    return at.toLocalTime().toString(Qt::ISODate);
}

} // namespace

QByteArray journalCsv(QList<ExitJournal::Record> records, const QString &booth)
{
    // Sorts the by-value copy, so the caller's order is untouched; equal times fall back to the
    // lower id.
    std::stable_sort(records.begin(), records.end(), [](const ExitJournal::Record &a, const ExitJournal::Record &b) {
        return a.exit.pressedAt < b.exit.pressedAt || (a.exit.pressedAt == b.exit.pressedAt && a.id < b.id);
    });
    QString out = QStringLiteral("hora,caseta,visitante,nombre,placa,destino,estado,intentos\r\n");
    for (const ExitJournal::Record &record : std::as_const(records)) {
        QStringList attempts;
        for (const ExitJournal::Attempt &attempt : record.attempts)
            attempts << QStringLiteral("%1 %2 %3").arg(timeText(attempt.at), attempt.delivery).arg(attempt.status);
        // A car not on the list has no visitor: its name is the guard's description of it.
        const QString visitor = record.state == ExitJournal::State::WithoutList && record.exit.visitorId == 0
                                    ? QString()
                                    : QString::number(record.exit.visitorId);
        const QString where = record.exit.booth.isEmpty() ? booth : record.exit.booth;
        // Cells must follow the heading's order. Time and visitor id go unquoted, as neither can
        // hold a comma or quote.
        out += QStringList{timeText(record.exit.pressedAt), field(where), visitor, field(record.exit.name), field(record.exit.plate),
                           field(record.exit.destination), field(ExitJournal::stateText(record)),
                           field(attempts.join(QStringLiteral("; ")))}
                   .join(QLatin1Char(','));
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}
