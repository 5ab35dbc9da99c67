/*
 * Keeps the exits in an SQLite file through one connection that belongs to one worker thread.
 * open() checks the file, opens it and brings its tables up to date. The other operations give up
 * at once while m_available is false; otherwise they hand a lambda to submit(), wait for its
 * future and pass the result through settle(), which turns a database error into an unusable
 * journal. Failures travel as exceptions inside the worker and as text between threads. After each
 * wait the coroutine checks that the journal object still exists before it touches a member.
 */
#include "exit_journal.h"

#include "util/log.h"

#include <QCoroFuture>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtConcurrent>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Thrown and caught within one piece of work on the worker thread. The text goes in as UTF-8 and
// what() is read back as UTF-8, so accents in the messages survive.
class JournalError : public std::runtime_error
{
public:
    explicit JournalError(const QString &why)
        : std::runtime_error(why.toStdString())
    {
    }
};

// QSqlQuery reports failure only by its return value. Throwing instead stops the remaining steps
// of the work, so a failed statement is never followed by the next one.
void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw JournalError(query.lastError().text());
}

// For a query already prepared and with its values bound; exec() above takes whole SQL text.
void run(QSqlQuery &query)
{
    if (!query.exec())
        throw JournalError(query.lastError().text());
}

// In UTC with milliseconds: as text, the order of the times.
QString toText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime fromText(const QString &text)
{
    // The stored text ends in "Z", so it is parsed as UTC and then shown in the booth's local
    // time.
    return QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime();
}

// A file that is there and is not SQLite's is someone else's: left as it is.
void checkOrMake(const QString &path)
{
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw JournalError(QStringLiteral("no se pudo leer %1: %2").arg(path, file.errorString()));
        // SQLite's header is 15 characters and a zero byte; the explicit length 16 keeps that zero
        // in the comparison. An empty file passes, since SQLite takes it for a new database.
        const QByteArray head = file.read(16);
        if (!head.isEmpty() && head != QByteArray("SQLite format 3\0", 16))
            throw JournalError(QStringLiteral("%1 no es una bitácora de salidas; se deja como está").arg(path));
        return;
    }
    // Made here rather than by SQLite, so that the file has mode 0600 from its first moment.
    // O_EXCL makes the call fail if another process created the file after the check above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw JournalError(QStringLiteral("no se pudo crear %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
}

int schemaVersion(QSqlDatabase &db)
{
    // SQLite gives 0 for a database that never set user_version: a new file, but also another
    // program's. recognise() tells those two apart.
    QSqlQuery query(db);
    exec(query, QStringLiteral("PRAGMA user_version"));
    return query.next() ? query.value(0).toInt() : 0;
}

// Only reads: a newer program's journal, or another program's database, is not ours to
// change.
void recognise(QSqlDatabase &db)
{
    const int version = schemaVersion(db);
    if (version > ExitJournal::kSchemaVersion)
        throw JournalError(QStringLiteral("%1 es de una versión más nueva del programa (esquema %2); se deja como está")
                               .arg(db.databaseName())
                               .arg(version));
    if (version >= 1)
        return; // ours, perhaps of an older program: brought up to date
    QSqlQuery query(db);
    // Version 0 with no table, index or other object is a new file and goes on to makeSchema().
    // Version 0 with something in it belongs to another program.
    exec(query, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (query.next() && query.value(0).toInt() > 0)
        throw JournalError(QStringLiteral("%1 no es una bitácora de salidas; se deja como está").arg(db.databaseName()));
}

// Each older version must end with the same columns as a new file: version 0 gets the tables with
// plate_read in them, version 1 only the added column. A change of schema needs a higher
// kSchemaVersion, a step here from each older version, and the new column in the CREATE TABLE too.
void makeSchema(QSqlDatabase &db)
{
    const int version = schemaVersion(db);
    if (version == ExitJournal::kSchemaVersion)
        return;
    QSqlQuery query(db);
    if (!db.transaction())
        throw JournalError(db.lastError().text());
    if (version == 0) {
        exec(query, QStringLiteral("CREATE TABLE exits (id INTEGER PRIMARY KEY, visitor_id INTEGER NOT NULL, "
                                   "name TEXT NOT NULL, plate TEXT NOT NULL, destination TEXT NOT NULL, "
                                   "pressed_at TEXT NOT NULL, picture BLOB, state INTEGER NOT NULL, status INTEGER NOT NULL, "
                                   "plate_read TEXT NOT NULL DEFAULT '')"));
        exec(query, QStringLiteral("CREATE INDEX exits_by_time ON exits (pressed_at)"));
        exec(query, QStringLiteral("CREATE TABLE attempts (exit_id INTEGER NOT NULL REFERENCES exits (id) ON DELETE CASCADE, "
                                   "at TEXT NOT NULL, delivery TEXT NOT NULL, status INTEGER NOT NULL)"));
        exec(query, QStringLiteral("CREATE INDEX attempts_by_exit ON attempts (exit_id)"));
    } else if (version == 1) {
        // A journal of the program before plates were read: its records keep everything and
        // read no plate.
        exec(query, QStringLiteral("ALTER TABLE exits ADD COLUMN plate_read TEXT NOT NULL DEFAULT ''"));
    }
    exec(query, QStringLiteral("PRAGMA user_version = %1").arg(ExitJournal::kSchemaVersion));
    if (!db.commit())
        throw JournalError(db.lastError().text());
}

// `where` and `order` are pasted into the SQL, so they must be fixed texts from this file;
// anything variable goes through `values`, one for each "?" in `where`. Two queries are run, one
// for the exits and one for their attempts, and joined in memory, so that a picture is not
// repeated for each attempt.
QList<ExitJournal::Record> readRecords(QSqlDatabase &db, const QString &where, const QString &order,
                                       const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, visitor_id, name, plate, destination, pressed_at, picture, state, status, "
                                 "plate_read FROM exits WHERE %1 ORDER BY %2")
                      .arg(where, order));
    for (const QVariant &value : values)
        query.addBindValue(value);
    run(query);
    QList<ExitJournal::Record> records;
    // From an exit's id to its index in `records`, so that the attempts find their record while
    // the list keeps the order asked for.
    QHash<qint64, qsizetype> at;
    while (query.next()) {
        ExitJournal::Record record;
        record.id = query.value(0).toLongLong();
        record.exit = {query.value(1).toLongLong(), query.value(2).toString(), query.value(3).toString(),
                       query.value(4).toString(),   fromText(query.value(5).toString()), query.value(6).toByteArray(),
                       query.value(9).toString()};
        record.state = ExitJournal::State(query.value(7).toInt());
        // The column holds the last attempt's status whatever the state. An exit registered with
        // 200 has 200 in the column but refusedStatus 0; one refused with 403 gives 403.
        record.refusedStatus = record.state == ExitJournal::State::Refused ? query.value(8).toInt() : 0;
        at.insert(record.id, records.size());
        records.append(std::move(record));
    }
    if (records.isEmpty())
        return records;
    QSqlQuery attempts(db);
    attempts.prepare(QStringLiteral("SELECT exit_id, at, delivery, status FROM attempts WHERE exit_id IN "
                                    "(SELECT id FROM exits WHERE %1) ORDER BY rowid")
                         .arg(where));
    // The same condition stands in the subquery, so its values are bound a second time. Ordering
    // by rowid gives the attempts in the order they were added.
    for (const QVariant &value : values)
        attempts.addBindValue(value);
    run(attempts);
    while (attempts.next()) {
        // An attempt whose exit the first query did not return is passed over; another process may
        // write between the two queries.
        const auto found = at.constFind(attempts.value(0).toLongLong());
        if (found != at.cend())
            records[*found].attempts.append(
                {fromText(attempts.value(1).toString()), attempts.value(2).toString(), attempts.value(3).toInt()});
    }
    return records;
}

QString nextConnectionName()
{
    // Qt keeps connection names for the whole process, so two journals under one name would share
    // a connection. The first is "exit-journal-0", the next "exit-journal-1".
    static std::atomic_int next{0};
    return QStringLiteral("exit-journal-%1").arg(next++);
}

} // namespace

QString ExitJournal::stateText(const Record &record)
{
    switch (record.state) {
    case State::Pending:
        return QStringLiteral("Pendiente de envío");
    case State::Registered:
        return QStringLiteral("Registrada");
    case State::RegisteredSeenInList:
        return QStringLiteral("Registrada, vista en la lista");
    case State::Refused:
        return QStringLiteral("Rechazada (código %1)").arg(record.refusedStatus);
    }
    // Reached when the number read from the file is none of the enumerators, since readRecords()
    // casts it unchecked.
    return {};
}

ExitJournal::ExitJournal(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_connection(nextConnectionName())
{
    // With one thread the pieces of work run one at a time, in the order they were submitted.
    // Without an expiry the thread stays when idle; a new one could not use the connection, which
    // Qt ties to the thread that made it.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    // The driver's plugin is loaded here, on the thread that makes the journal: loaded on
    // the journal's own thread, it raced Qt's loading of other plugins (the TLS backend of
    // the first request) and the program's first request never left.
    static const bool driverLoaded = [] {
        const QString probe = QStringLiteral("exit-journal-driver");
        const bool valid = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe).isValid();
        QSqlDatabase::removeDatabase(probe);
        return valid;
    }();
    Q_UNUSED(driverLoaded);
}

ExitJournal::~ExitJournal()
{
    // The connection goes on the thread it was made on; then the thread ends.
    m_worker.start([connection = m_connection] {
        // Captures the name and not the object. Work queued earlier finishes first, and the
        // connection may not exist if open() was never called. The temporary QSqlDatabase is gone
        // by the end of its statement, as removeDatabase() requires.
        if (QSqlDatabase::contains(connection)) {
            QSqlDatabase::database(connection, false).close();
            QSqlDatabase::removeDatabase(connection);
        }
    });
    m_worker.waitForDone();
}

void ExitJournal::markUnavailable(const QString &why)
{
    // The first reason is kept and logged; later failures, such as those of work already queued,
    // are silent until an open() succeeds and clears m_problem.
    if (!m_available && !m_problem.isEmpty())
        return;
    m_available = false;
    m_problem = why;
    qCWarning(lcExit, "Bitácora de salidas no disponible (%s): %s", qUtf8Printable(m_path), qUtf8Printable(why));
}

QCoro::Task<bool> ExitJournal::open()
{
    if (m_available)
        co_return true;
    const QPointer<ExitJournal> self(this);
    // The worker gets copies of the path and the name, so it never reads members that the other
    // thread may change. An empty string returned means success.
    QFuture<QString> opened = QtConcurrent::run(&m_worker, [path = m_path, connection = m_connection]() -> QString {
        try {
            checkOrMake(path);
            // After a failed open() the connection is closed but still registered, so another try
            // takes it up again instead of adding a second one under the same name.
            QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                                 : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            if (!db.isValid())
                throw JournalError(QStringLiteral("falta el controlador SQLite de Qt (libqt6sql6-sqlite)"));
            db.setDatabaseName(path);
            // Waits up to two seconds for another process's lock, as when --journal-csv runs
            // beside the booth's program, before reporting the database busy.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
            if (!db.open())
                throw JournalError(db.lastError().text());
            recognise(db); // before anything is written to it
            QSqlQuery query(db);
            exec(query, QStringLiteral("PRAGMA journal_mode = WAL"));
            // A record is on the disk itself when its transaction ends, not in a cache.
            exec(query, QStringLiteral("PRAGMA synchronous = FULL"));
            // SQLite sets this per connection, and it has no effect inside a transaction, so it
            // comes before makeSchema(). Without it, ON DELETE CASCADE would leave the attempts
            // behind when purgeBefore() deletes their exits.
            exec(query, QStringLiteral("PRAGMA foreign_keys = ON"));
            // Deleted pictures are overwritten, not left in free pages.
            exec(query, QStringLiteral("PRAGMA secure_delete = ON"));
            makeSchema(db);
            // The pictures are of people: only this user reads them.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return {};
        } catch (const std::exception &error) {
            // The `db` of the try block is already destroyed here. Closing also rolls back a
            // transaction that makeSchema() left unfinished.
            if (QSqlDatabase::contains(connection))
                QSqlDatabase::database(connection, false).close();
            return QString::fromUtf8(error.what());
        }
    });
    const QString problem = co_await opened;
    if (!self)
        co_return false;
    if (!problem.isEmpty()) {
        markUnavailable(problem);
        co_return false;
    }
    m_available = true;
    m_problem.clear();
    co_return true;
}

// T must be named by the caller, as in submit<int>(...), because it is not deduced from the work.
// The connection is looked up inside the lambda, on the thread that owns it.
template<typename T, typename Work>
QFuture<ExitJournal::Done<T>> ExitJournal::submit(Work work)
{
    return QtConcurrent::run(&m_worker, [connection = m_connection, work = std::move(work)]() -> Done<T> {
        try {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            return {work(db), QString()};
        } catch (const std::exception &error) {
            return {std::nullopt, QString::fromUtf8(error.what())};
        }
    });
}

template<typename T>
std::optional<T> ExitJournal::settle(Done<T> done)
{
    // A failure is known by its text, not by the missing value. One database error makes the whole
    // journal unusable until open() succeeds again.
    if (!done.second.isEmpty()) {
        markUnavailable(done.second);
        return std::nullopt;
    }
    return std::move(done.first);
}

QCoro::Task<std::optional<qint64>> ExitJournal::add(const Exit &exit)
{
    if (!m_available)
        co_return std::nullopt;
    const QPointer<ExitJournal> self(this);
    QFuture<Done<qint64>> work = submit<qint64>([exit](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO exits (visitor_id, name, plate, destination, pressed_at, picture, "
                                     "state, status, plate_read) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)"));
        // A text never read (a null QString) is bound as SQL NULL: the columns want text.
        const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
        query.addBindValue(exit.visitorId);
        query.addBindValue(text(exit.name));
        query.addBindValue(text(exit.plate));
        query.addBindValue(text(exit.destination));
        query.addBindValue(toText(exit.pressedAt));
        // No picture is stored as a typed NULL, which readRecords() gives back as an empty
        // QByteArray.
        query.addBindValue(exit.picture.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(exit.picture));
        query.addBindValue(int(State::Pending));
        query.addBindValue(text(exit.plateRead));
        run(query);
        // The INSERT is its own transaction, already ended here, so with synchronous = FULL the
        // record is on disk before its id is handed out.
        return query.lastInsertId().toLongLong();
    });
    // Awaited apart from the call: GCC 12 mishandles a temporary (the work) that lives
    // across the wait of a co_await expression.
    auto done = co_await work;
    if (!self)
        co_return std::nullopt;
    co_return settle(std::move(done));
}

QCoro::Task<bool> ExitJournal::addAttempt(qint64 id, const Attempt &attempt, State state)
{
    if (!m_available)
        co_return false;
    const QPointer<ExitJournal> self(this);
    QFuture<Done<bool>> work = submit<bool>([id, attempt, state](QSqlDatabase &db) {
        // The attempt and the new state go in one transaction: after a crash the file has both or
        // neither, never an attempt with the old state.
        if (!db.transaction())
            throw JournalError(db.lastError().text());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO attempts (exit_id, at, delivery, status) VALUES (?, ?, ?, ?)"));
        query.addBindValue(id);
        query.addBindValue(toText(attempt.at));
        query.addBindValue(attempt.delivery);
        query.addBindValue(attempt.status);
        run(query);
        query.prepare(QStringLiteral("UPDATE exits SET state = ?, status = ? WHERE id = ?"));
        query.addBindValue(int(state));
        query.addBindValue(attempt.status);
        query.addBindValue(id);
        run(query);
        if (!db.commit())
            throw JournalError(db.lastError().text());
        return true;
    });
    auto done = co_await work;
    // `self` is tested first, so settle() is not called on a journal destroyed during the wait.
    co_return self && settle(std::move(done)).value_or(false);
}

QCoro::Task<bool> ExitJournal::setState(qint64 id, State state)
{
    if (!m_available)
        co_return false;
    const QPointer<ExitJournal> self(this);
    QFuture<Done<bool>> work = submit<bool>([id, state](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE exits SET state = ? WHERE id = ?"));
        query.addBindValue(int(state));
        query.addBindValue(id);
        run(query);
        // An id with no record changes no row and gives false, but the journal stays usable. The
        // status column is left alone.
        return query.numRowsAffected() == 1;
    });
    auto done = co_await work;
    co_return self && settle(std::move(done)).value_or(false);
}

QCoro::Task<QList<ExitJournal::Record>> ExitJournal::pending()
{
    if (!m_available)
        co_return {};
    const QPointer<ExitJournal> self(this);
    QFuture<Done<QList<Record>>> work = submit<QList<Record>>([](QSqlDatabase &db) {
        // The 0 is State::Pending as stored; the numbers of State are part of the file format and
        // cannot be rearranged. The id settles exits pressed in the same millisecond.
        return readRecords(db, QStringLiteral("state = 0"), QStringLiteral("pressed_at, id"), {});
    });
    auto done = co_await work;
    if (!self)
        co_return {};
    co_return settle(std::move(done)).value_or(QList<Record>());
}

QCoro::Task<QList<ExitJournal::Record>> ExitJournal::since(const QDateTime &from)
{
    if (!m_available)
        co_return {};
    const QPointer<ExitJournal> self(this);
    QFuture<Done<QList<Record>>> work = submit<QList<Record>>([from](QSqlDatabase &db) {
        // "state = 0" is 1 for a pending record and 0 for another, so DESC puts the pending ones
        // first.
        return readRecords(db, QStringLiteral("pressed_at >= ?"), QStringLiteral("state = 0 DESC, pressed_at DESC, id DESC"),
                           {toText(from)});
    });
    auto done = co_await work;
    if (!self)
        co_return {};
    // A failure gives an empty list, just as a period without exits does; isAvailable() tells the
    // caller which it was.
    co_return settle(std::move(done)).value_or(QList<Record>());
}

QCoro::Task<int> ExitJournal::purgeBefore(const QDateTime &cutoff)
{
    if (!m_available)
        co_return 0;
    const QPointer<ExitJournal> self(this);
    QFuture<Done<int>> work = submit<int>([cutoff](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The state is not looked at: a record still pending is deleted too. One pressed exactly
        // at the cutoff stays.
        query.prepare(QStringLiteral("DELETE FROM exits WHERE pressed_at < ?"));
        query.addBindValue(toText(cutoff));
        run(query); // the attempts go with them (ON DELETE CASCADE)
        // Counts the exits only; SQLite leaves the rows removed by the cascade out of this number.
        return query.numRowsAffected();
    });
    auto done = co_await work;
    if (!self)
        co_return 0;
    co_return settle(std::move(done)).value_or(0);
}
