#pragma once

#include "exit_journal.h"

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <optional>

// What a span of the journal comes to, for the administrator's report and the page of exits:
// how many exits and how each ended, how they spread over the hours, when the site's server
// did not answer, how long an exit waited at the most, and the exits someone should look at
// (refused, or of a car not on the list).
struct JournalSummary
{
    struct Totals
    {
        int registered = 0;
        int seenInList = 0;
        int refused = 0;
        int pending = 0;
        int withoutList = 0;
        int withoutPicture = 0; // of all of them: the camera gave no picture
        int all() const { return registered + seenInList + refused + pending + withoutList; }
    };
    // From the first send that got no answer to the next one answered; `to` invalid while no
    // send has been answered since.
    struct Away
    {
        QDateTime from;
        QDateTime to;
        qint64 seconds(const QDateTime &now) const { return from.secsTo(to.isValid() ? to : std::max(from, now)); }
    };
    struct Wait
    {
        qint64 seconds = 0;
        qint64 recordId = 0;
        bool stillWaiting = false; // pending at the summary's end: it waits yet
    };

    QDateTime from; // the span: pressed at or after `from`, before `to`
    QDateTime to;
    QDateTime now; // when it was made: what still waits has waited until then
    Totals totals;
    QList<int> perHour;               // one per hour from `from` (its hour's start), the last ending at `to` or after
    QList<Away> away;                 // that began in the span, oldest first
    std::optional<Wait> longestWait;  // from the press to the answer that settled it
    QList<ExitJournal::Record> marked; // refused and without list, oldest first

    // `records` as the journal gives them (every waiting one and those since a time); those
    // pressed outside [from, to) are not counted. Attempts are read across all of `records`
    // for the server's absences, as a send of an earlier exit tells of the server too. An
    // exit still waiting has waited until `now`.
    static JournalSummary of(const QList<ExitJournal::Record> &records, const QDateTime &from, const QDateTime &to,
                             const QDateTime &now);
    // The hour a bucket of perHour starts at.
    QDateTime hourStart(int index) const;
    // How long the server was away in all, an absence not over counting until `now`.
    qint64 awaySeconds() const;
};
