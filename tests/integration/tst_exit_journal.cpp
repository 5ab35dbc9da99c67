// The booth's exit journal against a real SQLite file: what it keeps across a restart, how
// records move from pending, what it leaves alone, and how it says it cannot be used.

#include "journal/exit_journal.h"
#include "journal/journal_csv.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Makes an exit with fixed texts, so tests tell records apart by visitor id, which is not the
// record id that add() returns. The values are filled in by position: a change in the order of the
// fields of ExitJournal::Exit must be followed here.
ExitJournal::Exit exitOf(qint64 id, const QDateTime &at, const QByteArray &picture = {})
{
    return {id, QStringLiteral("Ana Ruiz Delgado"), QStringLiteral("ABC-123"), QStringLiteral("Calle Los Pinos 12"), at, picture, {}};
}

// What another program (sqlite3, an administrator) reads in the file.
QVariant readDirectly(const QString &path, const QString &sql)
{
    QVariant value;
    {
        // The inner block makes the query and the database handle go away before removeDatabase(),
        // which Qt requires: a connection still in use there gives a warning and broken queries.
        // If opening or the query fails, the value returned stays invalid.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    return value;
}

} // namespace

// Every test works on the same path in one temporary directory and starts without a journal,
// because cleanup() empties the directory. Most tests go through ExitJournal alone; readDirectly()
// and hand-made databases are used where the file itself matters.
class TstExitJournal : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(ExitJournal::fileName()); }

private slots:
    void cleanup()
    {
        // Removes every file, not only the journal, since SQLite in WAL mode can keep -wal and
        // -shm files beside the database. One left behind could affect the next test.
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(name));
    }

    // A record written, the program gone, the journal opened again: it is all there.
    void aRecordOutlivesTheProgram()
    {
        const QDateTime pressed = QDateTime::currentDateTime().addSecs(-30);
        // The length is given because the data contains a zero byte, at which a plain C string
        // would end. A picture stored as text would be cut there and fail the comparison below.
        const QByteArray picture("\xff\xd8 imagen de la cámara \0 con un cero", 35);
        qint64 id = 0;
        {
            // The end of this block destroys the journal, which stands for the program ending.
            // Only what reached the file can be found by the second journal.
            ExitJournal journal(path());
            QVERIFY(awaitTask(journal.open()));
            const auto added = awaitTask(journal.add(exitOf(4711, pressed, picture)));
            QVERIFY(added);
            id = *added;
        }
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &info), 0);
        // Exactly read and write for the owner: the file holds names, plates and pictures, so
        // group and others get nothing.
        QCOMPARE(info.st_mode & 0777, 0600u);
        // WAL mode is recorded in the database file, so a separate connection sees it after the
        // journal is gone.
        QCOMPARE(readDirectly(path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(readDirectly(path(), QStringLiteral("PRAGMA user_version")).toInt(), ExitJournal::kSchemaVersion);

        ExitJournal again(path());
        QVERIFY(awaitTask(again.open()));
        const QList<ExitJournal::Record> pending = awaitTask(again.pending());
        QCOMPARE(pending.size(), 1);
        const ExitJournal::Record &record = pending.first();
        QCOMPARE(record.id, id);
        QCOMPARE(record.exit.visitorId, 4711);
        QCOMPARE(record.exit.name, QStringLiteral("Ana Ruiz Delgado"));
        QCOMPARE(record.exit.plate, QStringLiteral("ABC-123"));
        QCOMPARE(record.exit.destination, QStringLiteral("Calle Los Pinos 12"));
        // Compared as milliseconds since the epoch, so the same instant passes even if it comes
        // back in another time zone, while a loss of the milliseconds does not.
        QCOMPARE(record.exit.pressedAt.toMSecsSinceEpoch(), pressed.toMSecsSinceEpoch());
        QCOMPARE(record.exit.picture, picture);
        QCOMPARE(record.state, ExitJournal::State::Pending);
        QVERIFY(record.attempts.isEmpty());
    }

    // A booth that had the journal before plates were read keeps its records, pending ones
    // included, and from then on keeps the plate read with each exit.
    void aJournalOfTheEarlierVersionIsBroughtUpToDate()
    {
        const QDateTime pressed = QDateTime::currentDateTime().addSecs(-60);
        {
            // Creates the file empty and with owner-only permissions before SQLite opens it.
            // SQLite takes an empty file as a new database, and the tables are then made in it.
            QFile made(path());
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.close();
            QVERIFY(made.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QSqlQuery query(db);
            // The tables as version 1 had them, with no column for the plate read. They must stay
            // as written here even when the current schema changes, since they stand for files
            // already in use.
            for (const char *sql :
                 {"CREATE TABLE exits (id INTEGER PRIMARY KEY, visitor_id INTEGER NOT NULL, name TEXT NOT NULL, "
                  "plate TEXT NOT NULL, destination TEXT NOT NULL, pressed_at TEXT NOT NULL, picture BLOB, "
                  "state INTEGER NOT NULL, status INTEGER NOT NULL)",
                  "CREATE INDEX exits_by_time ON exits (pressed_at)",
                  "CREATE TABLE attempts (exit_id INTEGER NOT NULL REFERENCES exits (id) ON DELETE CASCADE, "
                  "at TEXT NOT NULL, delivery TEXT NOT NULL, status INTEGER NOT NULL)",
                  "CREATE INDEX attempts_by_exit ON attempts (exit_id)", "PRAGMA user_version = 1"})
                QVERIFY2(query.exec(QString::fromLatin1(sql)), sql);
            // State 0 is the one that must come back as pending below, so the stored numbers of
            // the states cannot be reordered freely. The time is bound as UTC text with
            // milliseconds.
            query.prepare(QStringLiteral("INSERT INTO exits (visitor_id, name, plate, destination, pressed_at, picture, "
                                         "state, status) VALUES (77, 'Luis Pérez', 'XYZ-98-76', 'Casa 3', ?, NULL, 0, 0)"));
            query.addBindValue(pressed.toUTC().toString(Qt::ISODateWithMs));
            QVERIFY(query.exec());
            query.finish();
            db.close();
            // The handle is replaced by an empty one because removeDatabase() must not find the
            // connection still referenced.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
        }

        ExitJournal journal(path());
        // Opening is what brings the file up to date, and on failure the journal's own explanation
        // is printed. The version is then read from outside to see that the change reached the
        // file.
        QVERIFY2(awaitTask(journal.open()), qPrintable(journal.problem()));
        QCOMPARE(readDirectly(path(), QStringLiteral("PRAGMA user_version")).toInt(), ExitJournal::kSchemaVersion);
        const QList<ExitJournal::Record> pending = awaitTask(journal.pending());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().exit.visitorId, 77);
        QCOMPARE(pending.first().exit.plate, QStringLiteral("XYZ-98-76"));
        // An old record has no plate read, and after the upgrade this must show as empty, not as a
        // copy of the plate typed in.
        QVERIFY(pending.first().exit.plateRead.isEmpty());

        ExitJournal::Exit withPlate = exitOf(4711, QDateTime::currentDateTime());
        withPlate.plateRead = QStringLiteral("ABC-I23");
        QVERIFY(awaitTask(journal.add(withPlate)));
        // Starts one second before the old exit, so both the upgraded record and the new one fall
        // inside.
        const QList<ExitJournal::Record> recent = awaitTask(journal.since(pressed.addSecs(-1)));
        QCOMPARE(recent.size(), 2);
        const auto it = std::find_if(recent.begin(), recent.end(), [](const auto &r) { return r.exit.visitorId == 4711; });
        QVERIFY(it != recent.end());
        QCOMPARE(it->exit.plateRead, QStringLiteral("ABC-I23"));
    }

    // An exit pressed for a visitor whose texts were never read (the list changed under the
    // press) is kept all the same: a missing name must not make the journal unusable.
    void anExitWithoutItsTextsIsKept()
    {
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        // The texts stay null QStrings, which Qt binds as SQL NULL. The version 1 tables above
        // declare name, plate and destination NOT NULL, so a null passed on as it is would be
        // refused by such columns.
        ExitJournal::Exit bare;
        bare.visitorId = 4711;
        bare.pressedAt = QDateTime::currentDateTime();
        QVERIFY(awaitTask(journal.add(bare)));
        // Storing such an exit must also leave the journal usable for the next one.
        QVERIFY(journal.isAvailable());
        QCOMPARE(awaitTask(journal.pending()).value(0).exit.name, QString());
    }

    // The administrator's CSV: oldest first, texts quoted, a name a spreadsheet would run as a
    // formula kept as text, the attempts in one field.
    void theCsvIsWhatASpreadsheetReadsSafely()
    {
        // No file is needed here: the records are built by hand around a fixed instant, with
        // visitor 7 one minute after visitor 4711.
        const QDateTime at = QDateTime(QDate(2026, 12, 17), QTime(8, 5), Qt::UTC);
        ExitJournal::Record later{2, exitOf(7, at.addSecs(60)), ExitJournal::State::Refused, 500,
                                  {{at.addSecs(61), QStringLiteral("answered"), 500}}};
        later.exit.name = QStringLiteral("=HYPERLINK(\"x\")");
        ExitJournal::Record first{1, exitOf(4711, at), ExitJournal::State::Pending, 0,
                                  {{at.addSecs(1), QStringLiteral("unknown"), 0}, {at.addSecs(9), QStringLiteral("not sent"), 0}}};
        first.exit.name = QStringLiteral("Ana \"la jefa\", Ruiz");
        // The records are passed newest first, yet visitor 4711 is expected on the first line
        // after the heading, so the order does not come from the caller.
        const QStringList lines = QString::fromUtf8(journalCsv({later, first})).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4); // heading, two exits, the empty rest after the last line end
        QCOMPARE(lines[0], QStringLiteral("hora,visitante,nombre,placa,estado,intentos"));
        // Inside a quoted field each quote is doubled, and the comma in the name no longer
        // separates fields.
        QVERIFY2(lines[1].contains(QStringLiteral(",4711,\"Ana \"\"la jefa\"\", Ruiz\",\"ABC-123\",\"Pendiente de envío\",")), qPrintable(lines[1]));
        // Attempts are joined by "; ", each as time, delivery and status. The time is converted to
        // local time here as well, so the test holds in whatever zone it runs.
        QVERIFY2(lines[1].endsWith(QStringLiteral(" unknown 0; ") + at.addSecs(9).toLocalTime().toString(Qt::ISODate)
                                   + QStringLiteral(" not sent 0\"")),
                 qPrintable(lines[1]));
        // The name starts with =, so an apostrophe is put before it and then the usual quoting
        // applies: =HYPERLINK("x") ends up as "'=HYPERLINK(""x"")".
        QVERIFY2(lines[2].contains(QStringLiteral(",7,\"'=HYPERLINK(\"\"x\"\")\",")), qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(QStringLiteral("\"Rechazada (código 500)\"")), qPrintable(lines[2]));
        QVERIFY(lines[3].isEmpty());
    }

    // Attempts and states: only what is not known registered stays pending; the day's list
    // shows pending ones first, then the newest.
    void recordsLeavePendingByTheirOutcome()
    {
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        const QDateTime now = QDateTime::currentDateTime();
        // The four exits lie 300, 200, 100 and 50 seconds back, and each gets a different outcome
        // below. add() returns an optional that is empty on failure; its value is the record id
        // the later calls need.
        const qint64 sent = *awaitTask(journal.add(exitOf(1, now.addSecs(-300))));
        const qint64 unknown = *awaitTask(journal.add(exitOf(2, now.addSecs(-200))));
        const qint64 refused = *awaitTask(journal.add(exitOf(3, now.addSecs(-100))));
        const qint64 seen = *awaitTask(journal.add(exitOf(4, now.addSecs(-50))));
        QVERIFY(awaitTask(journal.addAttempt(sent, {now, QStringLiteral("answered"), 200}, ExitJournal::State::Registered)));
        // An attempt can be recorded without leaving pending: the record keeps its state and gains
        // the attempt.
        QVERIFY(awaitTask(journal.addAttempt(unknown, {now, QStringLiteral("unknown"), 0}, ExitJournal::State::Pending)));
        QVERIFY(awaitTask(journal.addAttempt(refused, {now, QStringLiteral("answered"), 403}, ExitJournal::State::Refused)));
        // setState() changes the state without an attempt, for an exit that was settled without
        // sending it again.
        QVERIFY(awaitTask(journal.setState(seen, ExitJournal::State::RegisteredSeenInList)));

        const QList<ExitJournal::Record> pending = awaitTask(journal.pending());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().id, unknown);
        QCOMPARE(pending.first().attempts.size(), 1);
        QCOMPARE(pending.first().attempts.first().delivery, QStringLiteral("unknown"));

        // The limit of 250 seconds leaves out visitor 1, pressed 300 seconds ago. Visitor 2 comes
        // first although it is the oldest of the rest, because it is pending; then 4 (50 seconds)
        // and 3 (100 seconds).
        const QList<ExitJournal::Record> day = awaitTask(journal.since(now.addSecs(-250)));
        QList<qint64> order;
        for (const ExitJournal::Record &record : day)
            order << record.exit.visitorId;
        QCOMPARE(order, (QList<qint64>{2, 4, 3})); // the pending one, then the newest; the oldest is before `from`
        QCOMPARE(day.at(2).state, ExitJournal::State::Refused);
        // The status was given only with the attempt, so addAttempt() must also put it on the
        // record when the state is Refused.
        QCOMPARE(day.at(2).refusedStatus, 403);
    }

    void oldRecordsGoWithTheirPictures()
    {
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        const QDateTime now = QDateTime::currentDateTime();
        // 31 and 29 days lie on either side of the 30-day limit, so exactly one record goes, and
        // purgeBefore() returns that number.
        const qint64 old = *awaitTask(journal.add(exitOf(1, now.addDays(-31), "vieja")));
        QVERIFY(awaitTask(journal.addAttempt(old, {now.addDays(-31), QStringLiteral("answered"), 200}, ExitJournal::State::Registered)));
        awaitTask(journal.add(exitOf(2, now.addDays(-29), "reciente")));
        QCOMPARE(awaitTask(journal.purgeBefore(now.addDays(-30))), 1);
        const QList<ExitJournal::Record> left = awaitTask(journal.since(now.addDays(-60)));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().exit.visitorId, 2);
        // Only the purged record had an attempt, so a row still counted here would belong to no
        // exit. SQLite by default follows ON DELETE CASCADE only on connections that switch
        // foreign keys on.
        QCOMPARE(readDirectly(path(), QStringLiteral("SELECT count(*) FROM attempts")).toInt(), 0);
    }

    // Files it does not know are left exactly as they were, and it says why it is not used.
    void aFileItDoesNotKnowIsLeftAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("not a database") << 0 << "no es una bitácora de salidas";
        QTest::newRow("another program's database") << 1 << "no es una bitácora de salidas";
        QTest::newRow("a newer version's") << 2 << "versión más nueva";
    }

    void aFileItDoesNotKnowIsLeftAlone()
    {
        QFETCH(int, kind);
        QFETCH(QString, said);
        if (kind == 0) {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("esto no es una base de datos\n");
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QSqlQuery query(db);
            // Kind 1 is a valid database with a foreign table. Kind 2 has a version far above the
            // known one and also a table named exits, so it is recognised as a journal and must be
            // refused for its version.
            QVERIFY(query.exec(kind == 1 ? QStringLiteral("CREATE TABLE cosas (x)") : QStringLiteral("PRAGMA user_version = 99")));
            if (kind == 2)
                QVERIFY(query.exec(QStringLiteral("CREATE TABLE exits (x)")));
            query.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        QFile before(path());
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Read after the other connection is closed, so that nothing but the journal can change
        // the file from here on.
        const QByteArray bytes = before.readAll();
        before.close();

        ExitJournal journal(path());
        QVERIFY(!awaitTask(journal.open()));
        QVERIFY(!journal.isAvailable());
        QVERIFY2(journal.problem().contains(said), qPrintable(journal.problem()));
        // After a failed open the calls still answer: add() with no id and pending() with an empty
        // list.
        QVERIFY(!awaitTask(journal.add(exitOf(1, QDateTime::currentDateTime()))));
        QVERIFY(awaitTask(journal.pending()).isEmpty());

        QFile after(path());
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Every byte counts: just switching the database to WAL mode would alter its header, so
        // the journal has to decide whether it knows the file before it sets anything.
        QCOMPARE(after.readAll(), bytes);
    }

    // Where the file cannot be made, the journal says so and every operation answers at once.
    void aPlaceItCannotWriteIsSaid()
    {
        // The folder no-existe is not there, and the journal is expected to report this, not to
        // create the folder.
        ExitJournal journal(m_dir.filePath(QStringLiteral("no-existe/") + ExitJournal::fileName()));
        QVERIFY(!awaitTask(journal.open()));
        QVERIFY2(journal.problem().startsWith(QStringLiteral("no se pudo crear ")), qPrintable(journal.problem()));
        QVERIFY(!awaitTask(journal.add(exitOf(1, QDateTime::currentDateTime()))));
        // A record id that cannot exist is enough here, since without a usable journal the answer
        // is false whatever the id.
        QVERIFY(!awaitTask(journal.setState(1, ExitJournal::State::Registered)));
    }
};

QTEST_GUILESS_MAIN(TstExitJournal)
#include "tst_exit_journal.moc"
