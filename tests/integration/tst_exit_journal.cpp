// The booth's exit journal against a real SQLite file: what it keeps across a restart, how
// records move from pending, what it leaves alone, how it says it cannot be used, and how it
// notices what happens to its file under the program.

#include "journal/exit_journal.h"
#include "journal/journal_csv.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

ExitJournal::Exit exitOf(qint64 id, const QDateTime &at, const QByteArray &picture = {})
{
    return {id, QStringLiteral("Ana Ruiz Delgado"), QStringLiteral("ABC-123"), QStringLiteral("Calle Los Pinos 12"), at, picture, {}, {}};
}

// Another program's connection to the file (sqlite3, an administrator's backup).
class Direct
{
public:
    explicit Direct(const QString &path, const QString &name = QStringLiteral("direct"))
        : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~Direct()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        return query.exec(sql);
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    QString m_name;
};

QVariant readDirectly(const QString &path, const QString &sql)
{
    return Direct(path).value(sql);
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// The journal of an earlier program: its tables as they were at `version`, one pending exit.
void makeEarlierJournal(const QString &path, int version, const QDateTime &pressed)
{
    {
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        QVERIFY(made.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    Direct db(path, QStringLiteral("earlier"));
    QStringList statements{
        "CREATE TABLE exits (id INTEGER PRIMARY KEY, visitor_id INTEGER NOT NULL, name TEXT NOT NULL, "
        "plate TEXT NOT NULL, destination TEXT NOT NULL, pressed_at TEXT NOT NULL, picture BLOB, "
        "state INTEGER NOT NULL, status INTEGER NOT NULL)",
        "CREATE INDEX exits_by_time ON exits (pressed_at)",
        "CREATE TABLE attempts (exit_id INTEGER NOT NULL REFERENCES exits (id) ON DELETE CASCADE, "
        "at TEXT NOT NULL, delivery TEXT NOT NULL, status INTEGER NOT NULL)",
        "CREATE INDEX attempts_by_exit ON attempts (exit_id)"};
    if (version >= 2)
        statements << "ALTER TABLE exits ADD COLUMN plate_read TEXT NOT NULL DEFAULT ''";
    if (version >= 3)
        statements << "ALTER TABLE exits ADD COLUMN thumbnail BLOB" << "CREATE INDEX exits_by_state ON exits (state)";
    if (version >= 4)
        statements << "ALTER TABLE exits ADD COLUMN linked_to INTEGER NOT NULL DEFAULT 0"
                   << "CREATE TABLE kept_list (site TEXT NOT NULL, taken_at TEXT NOT NULL, visitors BLOB NOT NULL)";
    statements << QStringLiteral("PRAGMA user_version = %1").arg(version);
    statements << QStringLiteral("INSERT INTO exits (visitor_id, name, plate, destination, pressed_at, picture, state, status) "
                                 "VALUES (77, 'Luis Pérez', 'XYZ-98-76', 'Casa 3', '%1', x'ffd8ff', 0, 0)")
                      .arg(pressed.toUTC().toString(Qt::ISODateWithMs));
    for (const QString &sql : statements)
        QVERIFY2(db.exec(sql), qPrintable(sql));
}

} // namespace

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
        const QByteArray picture("\xff\xd8 imagen de la cámara \0 con un cero", 35);
        qint64 id = 0;
        {
            ExitJournal journal(path());
            QVERIFY(awaitTask(journal.open()));
            const auto added = awaitTask(journal.add(exitOf(4711, pressed, picture)));
            QVERIFY(added);
            id = *added;
        }
        QCOMPARE(modeOf(path()), 0600u);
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
        QCOMPARE(record.exit.pressedAt.toMSecsSinceEpoch(), pressed.toMSecsSinceEpoch());
        QCOMPARE(record.exit.picture, picture);
        QCOMPARE(record.state, ExitJournal::State::Pending);
        QVERIFY(record.attempts.isEmpty());
    }

    // A booth that had the journal of an earlier program keeps its records, pending ones
    // included, and from then on keeps what the newer one does with each exit.
    void aJournalOfAnEarlierVersionIsBroughtUpToDate_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("before plates were read") << 1;
        QTest::newRow("before thumbnails were kept") << 2;
        QTest::newRow("before cars without a list") << 3;
        QTest::newRow("before booths had names") << 4;
    }

    void aJournalOfAnEarlierVersionIsBroughtUpToDate()
    {
        QFETCH(int, version);
        const QDateTime pressed = QDateTime::currentDateTime().addSecs(-60);
        makeEarlierJournal(path(), version, pressed);

        ExitJournal journal(path());
        QVERIFY2(awaitTask(journal.open()), qPrintable(journal.problem()));
        QCOMPARE(readDirectly(path(), QStringLiteral("PRAGMA user_version")).toInt(), ExitJournal::kSchemaVersion);
        const QList<ExitJournal::Record> pending = awaitTask(journal.pending());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().exit.visitorId, 77);
        QCOMPARE(pending.first().exit.plate, QStringLiteral("XYZ-98-76"));
        QVERIFY(pending.first().exit.plateRead.isEmpty());
        QVERIFY(pending.first().exit.booth.isEmpty());

        ExitJournal::Exit withPlate = exitOf(4711, QDateTime::currentDateTime(), "jpeg");
        withPlate.plateRead = QStringLiteral("ABC-I23");
        withPlate.booth = QStringLiteral("Caseta Norte");
        const auto id = awaitTask(journal.add(withPlate));
        QVERIFY(id);
        QVERIFY(awaitTask(journal.setThumbnail(*id, "small")));
        const QList<ExitJournal::Record> recent = awaitTask(journal.since(pressed.addSecs(-1)));
        QCOMPARE(recent.size(), 2);
        const auto it = std::find_if(recent.begin(), recent.end(), [](const auto &r) { return r.exit.visitorId == 4711; });
        QVERIFY(it != recent.end());
        QCOMPARE(it->exit.plateRead, QStringLiteral("ABC-I23"));
        QCOMPARE(it->exit.booth, QStringLiteral("Caseta Norte"));
        QCOMPARE(it->thumbnail, QByteArray("small"));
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
        const QDateTime at = QDateTime(QDate(2026, 12, 17), QTime(8, 5), Qt::UTC);
        ExitJournal::Record later{2, exitOf(7, at.addSecs(60)), ExitJournal::State::Refused, 500,
                                  {{at.addSecs(61), QStringLiteral("answered"), 500}}};
        later.exit.name = QStringLiteral("=HYPERLINK(\"x\")");
        ExitJournal::Record first{1, exitOf(4711, at), ExitJournal::State::Pending, 0,
                                  {{at.addSecs(1), QStringLiteral("unknown"), 0}, {at.addSecs(9), QStringLiteral("not sent"), 0}}};
        first.exit.name = QStringLiteral("Ana \"la jefa\", Ruiz");
        // A car not on the list: no visitor, the guard's words for it.
        ExitJournal::Record unlisted{3, {0, QStringLiteral("Camioneta blanca"), QStringLiteral("XYZ-98-76"), QStringLiteral("Casa 3"),
                                         at.addSecs(120), {}, {}, {}},
                                     ExitJournal::State::WithoutList, 0, {}};
        later.exit.booth = QStringLiteral("Caseta Norte");
        const QStringList lines =
            QString::fromUtf8(journalCsv({later, unlisted, first}, QStringLiteral("Sur"))).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5); // heading, three exits, the empty rest after the last line end
        QCOMPARE(lines[0], QStringLiteral("hora,caseta,visitante,nombre,placa,destino,estado,intentos"));
        QVERIFY2(lines[1].contains(QStringLiteral(",\"Sur\",4711,\"Ana \"\"la jefa\"\", Ruiz\",\"ABC-123\",\"Calle Los Pinos 12\",\"Pendiente de envío\",")), qPrintable(lines[1]));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" unknown 0; ") + at.addSecs(9).toLocalTime().toString(Qt::ISODate)
                                   + QStringLiteral(" not sent 0\"")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(QStringLiteral(",\"Caseta Norte\",7,\"'=HYPERLINK(\"\"x\"\")\",")), qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(QStringLiteral("\"Rechazada (código 500)\"")), qPrintable(lines[2]));
        QVERIFY2(lines[3].endsWith(QStringLiteral(",\"Sur\",,\"Camioneta blanca\",\"XYZ-98-76\",\"Casa 3\",\"Sin lista\",\"\"")),
                 qPrintable(lines[3]));
        QVERIFY(lines[4].isEmpty());
    }

    // Attempts and states: only what is not known registered stays pending. The day's list
    // holds every waiting exit however old, then the day's, newest first, and no picture.
    void recordsLeavePendingByTheirOutcome()
    {
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 sent = *awaitTask(journal.add(exitOf(1, now.addSecs(-300), "uno")));
        const qint64 unknown = *awaitTask(journal.add(exitOf(2, now.addSecs(-200), "dos")));
        const qint64 refused = *awaitTask(journal.add(exitOf(3, now.addSecs(-100))));
        const qint64 seen = *awaitTask(journal.add(exitOf(4, now.addSecs(-50))));
        const qint64 waitingSinceYesterday = *awaitTask(journal.add(exitOf(5, now.addDays(-2))));
        QVERIFY(awaitTask(journal.addAttempt(sent, {now, QStringLiteral("answered"), 200}, ExitJournal::State::Registered)));
        QVERIFY(awaitTask(journal.addAttempt(unknown, {now, QStringLiteral("unknown"), 0}, ExitJournal::State::Pending)));
        QVERIFY(awaitTask(journal.addAttempt(refused, {now, QStringLiteral("answered"), 403}, ExitJournal::State::Refused)));
        QVERIFY(awaitTask(journal.setState(seen, ExitJournal::State::RegisteredSeenInList)));

        const QList<ExitJournal::Record> pending = awaitTask(journal.pending());
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.first().id, waitingSinceYesterday);
        QCOMPARE(pending.last().id, unknown);
        QCOMPARE(pending.last().attempts.size(), 1);
        QCOMPARE(pending.last().attempts.first().delivery, QStringLiteral("unknown"));
        QCOMPARE(pending.last().exit.picture, QByteArray("dos"));

        const QList<ExitJournal::Record> day = awaitTask(journal.since(now.addSecs(-250)));
        QList<qint64> order;
        for (const ExitJournal::Record &record : day)
            order << record.exit.visitorId;
        // The waiting ones, then the newest; the oldest registered one is before `from`.
        QCOMPARE(order, (QList<qint64>{2, 5, 4, 3}));
        QCOMPARE(day.at(3).state, ExitJournal::State::Refused);
        QCOMPARE(day.at(3).refusedStatus, 403);
        QVERIFY(day.at(0).hasPicture);
        QVERIFY(!day.at(1).hasPicture);
        for (const ExitJournal::Record &record : day)
            QVERIFY2(record.exit.picture.isEmpty(), "the day's list read a picture");
        QCOMPARE(awaitTask(journal.picture(unknown)), std::optional<QByteArray>("dos"));
        QCOMPARE(awaitTask(journal.picture(refused)), std::nullopt);
    }

    // What is older than the days kept goes with its picture and its attempts, and leaves the
    // disk: nothing of it is left in the WAL, nor in the main file. An exit that waits is never
    // deleted, however old; and a clock set forward deletes nothing the booth's own records
    // call recent.
    void thePurgeDeletesOnlyWhatIsOldAndDone_data()
    {
        QTest::addColumn<int>("clockAheadDays");
        QTest::newRow("the right time") << 0;
        QTest::newRow("a clock set 40 days forward") << 40;
    }

    void thePurgeDeletesOnlyWhatIsOldAndDone()
    {
        QFETCH(int, clockAheadDays);
        const QByteArray oldPicture = QByteArray("FOTO-VIEJA-").repeated(2000);
        const QDateTime now = QDateTime::currentDateTime();
        {
            ExitJournal journal(path());
            QVERIFY(awaitTask(journal.open()));
            const qint64 old = *awaitTask(journal.add(exitOf(1, now.addDays(-31), oldPicture)));
            QVERIFY(awaitTask(journal.addAttempt(old, {now.addDays(-31), QStringLiteral("answered"), 200},
                                                 ExitJournal::State::Registered)));
            awaitTask(journal.add(exitOf(2, now.addDays(-40), "espera")));
            awaitTask(journal.add(exitOf(3, now.addDays(-29), "reciente")));
            const qint64 today = *awaitTask(journal.add(exitOf(4, now.addSecs(-60), "hoy")));
            QVERIFY(awaitTask(journal.setState(today, ExitJournal::State::Registered)));

            const auto purged = awaitTask(journal.purge(30, 12, now.addDays(clockAheadDays)));
            QVERIFY(purged);
            QCOMPARE(purged->count, 1);
            QCOMPARE(purged->oldest.toSecsSinceEpoch(), now.addDays(-31).toSecsSinceEpoch());
            QList<qint64> left;
            for (const ExitJournal::Record &record : awaitTask(journal.since(now.addDays(-60))))
                left << record.exit.visitorId;
            std::sort(left.begin(), left.end());
            QCOMPARE(left, (QList<qint64>{2, 3, 4}));
            QCOMPARE(readDirectly(path(), QStringLiteral("SELECT count(*) FROM attempts")).toInt(), 0);
            // While the program still runs, as after it.
            QVERIFY(!readFile(path() + QStringLiteral("-wal")).contains("FOTO-VIEJA-"));
            QVERIFY(!readFile(path()).contains("FOTO-VIEJA-"));
        }
        QVERIFY(!readFile(path() + QStringLiteral("-wal")).contains("FOTO-VIEJA-"));
        QVERIFY(!readFile(path()).contains("FOTO-VIEJA-"));
    }

    // The last whole list is kept for a start without the server: one, the site's it came
    // from, replaced by the next, and gone once older than the hours the installation keeps it.
    void theLastListIsKeptForItsSite()
    {
        const QDateTime now = QDateTime::currentDateTime();
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        QVERIFY(!awaitTask(journal.keptList(QStringLiteral("10.0.0.5"))));
        QVERIFY(awaitTask(journal.keepList(QStringLiteral("10.0.0.5"), now.addSecs(-7200), "la primera")));
        QVERIFY(awaitTask(journal.keepList(QStringLiteral("10.0.0.5"), now.addSecs(-3600), "la segunda")));
        const auto kept = awaitTask(journal.keptList(QStringLiteral("10.0.0.5")));
        QVERIFY(kept);
        QCOMPARE(kept->visitors, QByteArray("la segunda"));
        QCOMPARE(kept->takenAt.toSecsSinceEpoch(), now.addSecs(-3600).toSecsSinceEpoch());
        QCOMPARE(readDirectly(path(), QStringLiteral("SELECT count(*) FROM kept_list")).toInt(), 1);
        QVERIFY(!awaitTask(journal.keptList(QStringLiteral("10.0.0.6"))));
        // Kept past a purge that keeps lists two hours, gone with one that keeps them half an hour.
        QVERIFY(awaitTask(journal.purge(30, 2, now)));
        QVERIFY(awaitTask(journal.keptList(QStringLiteral("10.0.0.5"))));
        QVERIFY(awaitTask(journal.dropKeptList(QStringLiteral("10.0.0.5"))));
        QVERIFY(awaitTask(journal.keptList(QStringLiteral("10.0.0.5"))));
        QVERIFY(awaitTask(journal.purge(30, 0, now)));
        QVERIFY(!awaitTask(journal.keptList(QStringLiteral("10.0.0.5"))));
        QVERIFY(awaitTask(journal.keepList(QStringLiteral("10.0.0.5"), now, "la tercera")));
        QVERIFY(awaitTask(journal.dropKeptList(QStringLiteral("10.0.0.6")))); // another site signed in
        QVERIFY(!awaitTask(journal.keptList(QStringLiteral("10.0.0.5"))));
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
            writeFile(path(), "esto no es una base de datos\n");
        } else {
            Direct db(path(), QStringLiteral("other"));
            QVERIFY(db.exec(kind == 1 ? QStringLiteral("CREATE TABLE cosas (x)") : QStringLiteral("PRAGMA user_version = 99")));
            if (kind == 2)
                QVERIFY(db.exec(QStringLiteral("CREATE TABLE exits (x)")));
        }
        const QByteArray bytes = readFile(path());

        ExitJournal journal(path());
        QVERIFY(!awaitTask(journal.open()));
        QVERIFY(!journal.isAvailable());
        QVERIFY2(journal.problem().contains(said), qPrintable(journal.problem()));
        QVERIFY(!awaitTask(journal.add(exitOf(1, QDateTime::currentDateTime()))));
        QVERIFY(awaitTask(journal.pending()).isEmpty());
        QCOMPARE(readFile(path()), bytes);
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

    // A journal left readable by others (copied in, restored from a backup) is made the
    // owner's alone before it is opened: the WAL that holds the day's pictures too.
    void anOpenJournalIsTheOwnersAlone()
    {
        {
            ExitJournal journal(path());
            QVERIFY(awaitTask(journal.open()));
            QVERIFY(awaitTask(journal.add(exitOf(1, QDateTime::currentDateTime(), "foto"))));
        }
        for (const QString &name : {path(), path() + QStringLiteral("-wal"), path() + QStringLiteral("-shm")}) {
            writeFile(name, readFile(name)); // there, whatever SQLite left
            QVERIFY(::chmod(QFile::encodeName(name).constData(), 0644) == 0);
        }
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        QVERIFY(awaitTask(journal.add(exitOf(2, QDateTime::currentDateTime(), "otra foto"))));
        for (const QString &name : {path(), path() + QStringLiteral("-wal"), path() + QStringLiteral("-shm")})
            QVERIFY2(modeOf(name) == 0600u, qPrintable(QStringLiteral("%1: %2").arg(name).arg(modeOf(name), 0, 8)));
    }

    // An administrator's copy of sqlite3 that holds the file past the busy limit makes one
    // write fail; the journal is used again at the next open, the same file, the same records.
    void aLockPastTheBusyLimitIsOneFailureNotTheRestOfTheDay()
    {
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        QVERIFY(awaitTask(journal.add(exitOf(1, QDateTime::currentDateTime()))));
        {
            Direct other(path());
            QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(!awaitTask(journal.add(exitOf(2, QDateTime::currentDateTime()))));
            QVERIFY(!journal.isAvailable());
            QVERIFY2(journal.problem().contains(QStringLiteral("locked")), qPrintable(journal.problem()));
            QVERIFY(other.exec(QStringLiteral("COMMIT")));
        }
        QVERIFY(awaitTask(journal.open()));
        QCOMPARE(journal.generation(), 1);
        QVERIFY(awaitTask(journal.add(exitOf(3, QDateTime::currentDateTime()))));
        QCOMPARE(awaitTask(journal.pending()).size(), 2);
    }

    // The file deleted, renamed, written over, or its WAL deleted while the program runs:
    // the next write says so instead of writing into what is gone. Opened again, the journal
    // is a new generation (it holds none of the records since), and a record restored into a
    // file that still has it is not doubled.
    void aJournalLostUnderTheProgramIsNoticed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("said");
        QTest::newRow("deleted") << "deleted" << "borrada, renombrada o reemplazada";
        QTest::newRow("renamed") << "renamed" << "borrada, renombrada o reemplazada";
        QTest::newRow("written over") << "overwritten" << "sobrescrita";
        QTest::newRow("its WAL deleted") << "wal" << "fue borrado";
    }

    void aJournalLostUnderTheProgramIsNoticed()
    {
        QFETCH(QString, what);
        QFETCH(QString, said);
        ExitJournal journal(path());
        QVERIFY(awaitTask(journal.open()));
        QCOMPARE(journal.generation(), 1);
        const QDateTime pressed = QDateTime::currentDateTime();
        QVERIFY(awaitTask(journal.add(exitOf(1, pressed, "foto"))));
        if (what == "deleted") {
            QVERIFY(QFile::remove(path()));
        } else if (what == "renamed") {
            QVERIFY(QFile::rename(path(), path() + QStringLiteral(".vieja")));
        } else if (what == "overwritten") {
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(4096, 'x'));
        } else {
            QVERIFY(QFile::remove(path() + QStringLiteral("-wal")));
        }
        QVERIFY(!awaitTask(journal.add(exitOf(2, QDateTime::currentDateTime()))));
        QVERIFY2(journal.problem().contains(said), qPrintable(journal.problem()));
        // Written over, the file may be whole again once the connection let go (it writes back
        // what it held), or no journal any more, left as it is.
        if (!awaitTask(journal.open())) {
            QCOMPARE(what, QStringLiteral("overwritten"));
            QVERIFY2(journal.problem().contains(QStringLiteral("no es una bitácora")), qPrintable(journal.problem()));
            return;
        }
        QCOMPARE(journal.generation(), 2);
        ExitJournal::Record record{0, exitOf(1, pressed, "foto"), ExitJournal::State::Pending, 0,
                                   {{pressed, QStringLiteral("unknown"), 0}}};
        QVERIFY(awaitTask(journal.restore(record)));
        QVERIFY(awaitTask(journal.restore(record)));
        const QList<ExitJournal::Record> pending = awaitTask(journal.pending());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().exit.picture, QByteArray("foto"));
        QCOMPARE(pending.first().attempts.size(), 1);
    }

    // One writer: a second journal on the same file (a second copy of the program) is told
    // who has it; a lock left by a program that is gone (a power cut) is taken over.
    void oneJournalHasOneWriter()
    {
        ExitJournal first(path());
        QCOMPARE(first.claim(), ExitJournal::Claim::Claimed);
        ExitJournal second(path());
        QCOMPARE(second.claim(), ExitJournal::Claim::HeldByAnother);
        QCOMPARE(second.holderPid(), qint64(QCoreApplication::applicationPid()));
        QVERIFY(!awaitTask(second.open()));
        QVERIFY(awaitTask(first.open()));
    }

    void aLockLeftByAProgramThatIsGoneIsTakenOver()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            QLockFile lock(path() + QStringLiteral(".lock"));
            ::_exit(lock.tryLock(0) ? 0 : 1); // gone without letting go, as in a power cut
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(QFile::exists(path() + QStringLiteral(".lock")));
        ExitJournal journal(path());
        QCOMPARE(journal.claim(), ExitJournal::Claim::Claimed);
    }

    // Read only, as the administrator's CSV reads it: an older journal is neither brought up
    // to date nor switched to WAL, and nothing of it changes.
    void aReaderChangesNothing()
    {
        const QDateTime pressed = QDateTime::currentDateTime().addSecs(-60);
        makeEarlierJournal(path(), 1, pressed);
        const QByteArray before = readFile(path());
        ExitJournal reader(path(), ExitJournal::Mode::ReadOnly);
        QVERIFY2(awaitTask(reader.open()), qPrintable(reader.problem()));
        const QList<ExitJournal::Record> records = awaitTask(reader.since(pressed.addDays(-1)));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().exit.name, QStringLiteral("Luis Pérez"));
        QVERIFY(records.first().hasPicture);
        QVERIFY(records.first().exit.picture.isEmpty());
        QVERIFY(!awaitTask(reader.add(exitOf(1, pressed))));
        QCOMPARE(readFile(path()), before);
        QCOMPARE(readDirectly(path(), QStringLiteral("PRAGMA user_version")).toInt(), 1);
        QCOMPARE(readDirectly(path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    }
};

QTEST_GUILESS_MAIN(TstExitJournal)
#include "tst_exit_journal.moc"
