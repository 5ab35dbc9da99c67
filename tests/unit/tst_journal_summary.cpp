#include "journal/journal_summary.h"

#include <QtTest>

#include <numeric>

Q_DECLARE_METATYPE(ExitJournal::Record)

using State = ExitJournal::State;
using Attempt = ExitJournal::Attempt;

namespace {

const QDateTime kDay(QDate(2026, 12, 28), QTime(0, 0));

QDateTime at(int hour, int minute, int second = 0)
{
    return kDay.addSecs(hour * 3600 + minute * 60 + second);
}

ExitJournal::Record record(qint64 id, const QDateTime &pressed, State state, QList<Attempt> attempts = {},
                           bool picture = true)
{
    ExitJournal::Record r;
    r.id = id;
    r.exit.visitorId = 4700 + id;
    r.exit.pressedAt = pressed;
    r.state = state;
    r.attempts = std::move(attempts);
    r.hasPicture = picture;
    return r;
}

Attempt answered(const QDateTime &when, int status = 200)
{
    return {when, QStringLiteral("answered"), status};
}

Attempt unanswered(const QDateTime &when, const char *delivery = "not sent")
{
    return {when, QString::fromLatin1(delivery), 0};
}

} // namespace

class TstJournalSummary : public QObject
{
    Q_OBJECT

private slots:
    // Each exit is counted once, by how it ended and in the hour it was pressed; those of
    // other days are not, though a waiting one from before comes with the day's.
    void totalsAndHoursAreTheDaysOwn()
    {
        const QList<ExitJournal::Record> records{
            record(1, at(8, 5), State::Registered, {answered(at(8, 5, 1))}),
            record(2, at(8, 59, 59), State::RegisteredSeenInList, {unanswered(at(9, 0))}),
            record(3, at(9, 0), State::Refused, {answered(at(9, 0, 1), 404)}),
            record(4, at(23, 59), State::WithoutList, {}, false),
            record(5, at(0, 0), State::Pending, {}, false),
            record(6, kDay.addSecs(-1), State::Pending), // yesterday's, still waiting
            record(7, kDay.addDays(1), State::Registered),
        };
        const JournalSummary s = JournalSummary::of(records, kDay, kDay.addDays(1), kDay.addDays(1));
        QCOMPARE(s.totals.all(), 5);
        QCOMPARE(s.totals.registered, 1);
        QCOMPARE(s.totals.seenInList, 1);
        QCOMPARE(s.totals.refused, 1);
        QCOMPARE(s.totals.withoutList, 1);
        QCOMPARE(s.totals.pending, 1);
        QCOMPARE(s.totals.withoutPicture, 2);
        QCOMPARE(s.perHour.size(), 24);
        QCOMPARE(s.perHour[0], 1);
        QCOMPARE(s.perHour[8], 2);
        QCOMPARE(s.perHour[9], 1);
        QCOMPARE(s.perHour[23], 1);
        QCOMPARE(std::accumulate(s.perHour.cbegin(), s.perHour.cend(), 0), 5);
        QCOMPARE(s.hourStart(9), at(9, 0));
        // Refused and without a list, oldest first.
        QCOMPARE(s.marked.size(), 2);
        QCOMPARE(s.marked[0].id, 3);
        QCOMPARE(s.marked[1].id, 4);
    }

    // The server was away from the first send that got no answer to the next one that got
    // any answer, a refusal included; an absence not over at the end counts until then. Sends
    // of an exit pressed before the span tell of the server too.
    void absencesFromTheAttempts_data()
    {
        QTest::addColumn<QList<ExitJournal::Record>>("records");
        QTest::addColumn<int>("absences");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("lastOpen");
        QTest::newRow("always answered")
            << QList<ExitJournal::Record>{record(1, at(8, 0), State::Registered, {answered(at(8, 0, 1))})} << 0 << qint64(0)
            << false;
        QTest::newRow("one absence over several exits")
            << QList<ExitJournal::Record>{
                   record(1, at(2, 10), State::Registered, {unanswered(at(2, 10)), answered(at(2, 30))}),
                   record(2, at(2, 15), State::Registered, {unanswered(at(2, 15), "unknown"), answered(at(2, 30, 5))})}
            << 1 << qint64(20 * 60) << false;
        QTest::newRow("two absences, a refusal ends one")
            << QList<ExitJournal::Record>{
                   record(1, at(2, 0), State::Refused, {unanswered(at(2, 0)), answered(at(2, 5), 404)}),
                   record(2, at(4, 0), State::Registered, {unanswered(at(4, 0)), answered(at(4, 1))})}
            << 2 << qint64(6 * 60) << false;
        QTest::newRow("still away at the end")
            << QList<ExitJournal::Record>{record(1, at(22, 0), State::Pending, {unanswered(at(22, 0))})} << 1
            << qint64(2 * 3600) << true;
        QTest::newRow("told by an exit of the day before")
            << QList<ExitJournal::Record>{record(1, kDay.addSecs(-60), State::Registered,
                                                 {answered(kDay.addSecs(-59)), unanswered(at(1, 0)), answered(at(1, 10))})}
            << 1 << qint64(10 * 60) << false;
        QTest::newRow("begun the day before: that day's")
            << QList<ExitJournal::Record>{record(1, kDay.addSecs(-60), State::Registered,
                                                 {unanswered(kDay.addSecs(-59)), answered(at(0, 10))})}
            << 0 << qint64(0) << false;
    }

    void absencesFromTheAttempts()
    {
        QFETCH(QList<ExitJournal::Record>, records);
        QFETCH(int, absences);
        QFETCH(qint64, seconds);
        QFETCH(bool, lastOpen);
        const JournalSummary s = JournalSummary::of(records, kDay, kDay.addDays(1), at(24, 0));
        QCOMPARE(s.away.size(), absences);
        QCOMPARE(s.awaySeconds(), seconds);
        if (absences > 0)
            QCOMPARE(!s.away.last().to.isValid(), lastOpen);
    }

    // The longest wait: from the press to the answer that settled it; one still waiting has
    // waited until now, and says so; a car not on the list waits for nothing.
    void theLongestWait()
    {
        QList<ExitJournal::Record> records{
            record(1, at(8, 0), State::Registered, {unanswered(at(8, 0)), answered(at(8, 12))}),
            record(2, at(9, 0), State::Refused, {answered(at(9, 0, 3), 500)}),
            record(3, at(7, 0), State::WithoutList),
        };
        JournalSummary s = JournalSummary::of(records, kDay, kDay.addDays(1), at(12, 0));
        QVERIFY(s.longestWait);
        QCOMPARE(s.longestWait->recordId, 1);
        QCOMPARE(s.longestWait->seconds, 12 * 60);
        QVERIFY(!s.longestWait->stillWaiting);

        records << record(4, at(11, 50), State::Pending, {unanswered(at(11, 50))});
        s = JournalSummary::of(records, kDay, kDay.addDays(1), at(12, 30));
        QCOMPARE(s.longestWait->recordId, 4);
        QCOMPARE(s.longestWait->seconds, 40 * 60);
        QVERIFY(s.longestWait->stillWaiting);

        QVERIFY(!JournalSummary::of({record(3, at(7, 0), State::WithoutList)}, kDay, kDay.addDays(1), at(8, 0)).longestWait);
    }

    // A span that does not start on the hour (the last 24 hours of the page of exits) has its
    // first bar from that hour's start.
    void aSpanOffTheHour()
    {
        const JournalSummary s = JournalSummary::of({record(1, at(10, 50), State::Registered)}, at(10, 30),
                                                    at(12, 10), at(12, 10));
        QCOMPARE(s.perHour.size(), 3); // 10, 11 and 12 o'clock
        QCOMPARE(s.perHour[0], 1);
        QCOMPARE(s.hourStart(0), at(10, 0));
    }
};

QTEST_GUILESS_MAIN(TstJournalSummary)
#include "tst_journal_summary.moc"
