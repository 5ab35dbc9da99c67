/*
 * Boils journal records down to counts, hourly buckets, server absences, the longest wait and the
 * exits to look at. One pass over the records gathers their attempts whatever the press time, and
 * only then drops the presses outside the span. A second pass, over the attempts sorted by time,
 * pairs each run of failures with the answer that ends it. The hour starts and the total absence
 * are worked out later from the span and `now` kept in the summary.
 */
#include "journal_summary.h"

#include <algorithm>
#include <utility>

namespace {

// Any other delivery text counts as a send without an answer.
const QString kAnswered = QStringLiteral("answered");

QDateTime startOfHour(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), 0));
}

// When the exit stopped waiting: the first answer the site gave it; for one found in a list
// later, its last try (it waited at least that long). None for one never sent.
std::optional<QDateTime> settledAt(const ExitJournal::Record &record)
{
    for (const ExitJournal::Attempt &attempt : record.attempts) {
        if (attempt.delivery == kAnswered)
            return attempt.at;
    }
    if (record.state == ExitJournal::State::RegisteredSeenInList && !record.attempts.isEmpty())
        return record.attempts.last().at;
    return std::nullopt;
}

} // namespace

JournalSummary JournalSummary::of(const QList<ExitJournal::Record> &records, const QDateTime &from, const QDateTime &to,
                                  const QDateTime &now)
{
    using State = ExitJournal::State;
    JournalSummary summary;
    summary.from = from;
    summary.to = to;
    summary.now = now;
    const QDateTime firstHour = startOfHour(from);
    // Rounded up, so that a part of an hour gets its own bucket: 08:30 to 10:15 is counted from
    // 08:00, 8100 s, and (8100 + 3599) / 3600 gives 3. An empty span still gets one bucket.
    const qint64 hours = std::max<qint64>(1, (firstHour.secsTo(to) + 3599) / 3600);
    summary.perHour.fill(0, qsizetype(hours));

    QList<std::pair<QDateTime, bool>> sends; // every attempt, and whether it was answered
    for (const ExitJournal::Record &record : records) {
        for (const ExitJournal::Attempt &attempt : record.attempts)
            sends.append({attempt.at, attempt.delivery == kAnswered});
        const QDateTime &pressed = record.exit.pressedAt;
        if (pressed < from || pressed >= to)
            continue;
        Totals &t = summary.totals;
        switch (record.state) {
        case State::Registered: ++t.registered; break;
        case State::RegisteredSeenInList: ++t.seenInList; break;
        case State::Refused: ++t.refused; break;
        case State::Pending: ++t.pending; break;
        case State::WithoutList: ++t.withoutList; break;
        }
        if (!record.hasPicture && record.exit.picture.isEmpty())
            ++t.withoutPicture;
        const qint64 hour = firstHour.secsTo(pressed) / 3600;
        if (hour >= 0 && hour < summary.perHour.size())
            ++summary.perHour[hour];
        if (record.state == State::Refused || record.state == State::WithoutList)
            summary.marked.append(record);
        if (record.state == State::WithoutList)
            continue; // never sent: it waits for nothing
        std::optional<Wait> wait;
        if (record.state == State::Pending)
            wait = Wait{pressed.secsTo(now), record.id, true};
        else if (const std::optional<QDateTime> settled = settledAt(record))
            wait = Wait{pressed.secsTo(*settled), record.id, false};
        // Strictly longer: of equal waits the first record met is kept.
        if (wait && (!summary.longestWait || wait->seconds > summary.longestWait->seconds))
            summary.longestWait = wait;
    }
    std::stable_sort(summary.marked.begin(), summary.marked.end(),
                     [](const ExitJournal::Record &a, const ExitJournal::Record &b) {
                         return a.exit.pressedAt < b.exit.pressedAt;
                     });

    std::stable_sort(sends.begin(), sends.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::optional<Away> open;
    for (const auto &[at, answered] : std::as_const(sends)) {
        // Only the first failure of a run opens an absence: failures at 10:00 and 10:05 and an
        // answer at 10:20 make one, from 10:00 to 10:20.
        if (!answered && !open) {
            open = Away{at, QDateTime()};
        } else if (answered && open) {
            open->to = at;
            // The start alone decides whether it belongs to the span, so an absence may end after
            // `to` and still count whole.
            if (open->from >= from && open->from < to)
                summary.away.append(*open);
            open.reset();
        }
    }
    if (open && open->from >= from && open->from < to)
        summary.away.append(*open);
    return summary;
}

QDateTime JournalSummary::hourStart(int index) const
{
    // Bucket 0 starts at the full hour, so it may begin before `from`: 08:00 for a span from
    // 08:30.
    return startOfHour(from).addSecs(3600LL * index);
}

qint64 JournalSummary::awaySeconds() const
{
    qint64 seconds = 0;
    for (const Away &a : away)
        seconds += a.seconds(now);
    return seconds;
}
