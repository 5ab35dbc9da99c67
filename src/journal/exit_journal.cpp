#include "exit_journal.h"

#include "file_identity.h"
#include "util/completion.h"
#include "util/log.h"
#include "util/on_scope_exit.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <atomic>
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

// The file is no longer the one opened: what is written now would be lost.
class JournalLost : public JournalError
{
public:
    using JournalError::JournalError;
};

// Each column once: its name, its definition, and the schema version that brought it.
struct Column
{
    const char *name;
    const char *definition;
    int since;
    QString key() const { return QString::fromLatin1(name); }
};
const Column kId{"id", "INTEGER PRIMARY KEY", 1};
const Column kVisitorId{"visitor_id", "INTEGER NOT NULL", 1};
const Column kName{"name", "TEXT NOT NULL", 1};
const Column kPlate{"plate", "TEXT NOT NULL", 1};
const Column kDestination{"destination", "TEXT NOT NULL", 1};
const Column kPressedAt{"pressed_at", "TEXT NOT NULL", 1};
const Column kPicture{"picture", "BLOB", 1};
const Column kState{"state", "INTEGER NOT NULL", 1};
const Column kStatus{"status", "INTEGER NOT NULL", 1};
const Column kPlateRead{"plate_read", "TEXT NOT NULL DEFAULT ''", 2};
const Column kThumbnail{"thumbnail", "BLOB", 3};
const Column kLinkedTo{"linked_to", "INTEGER NOT NULL DEFAULT 0", 4};
const Column kBooth{"booth", "TEXT NOT NULL DEFAULT ''", 5};
const Column *const kExitColumns[] = {&kId,      &kVisitorId, &kName,      &kPlate,     &kDestination,
                                      &kPressedAt, &kPicture, &kState,     &kStatus,    &kPlateRead,
                                      &kThumbnail, &kLinkedTo, &kBooth};

const Column kExitId{"exit_id", "INTEGER NOT NULL REFERENCES exits (id) ON DELETE CASCADE", 1};
const Column kAt{"at", "TEXT NOT NULL", 1};
const Column kDelivery{"delivery", "TEXT NOT NULL", 1};
const Column kAttemptStatus{"status", "INTEGER NOT NULL", 1};
const Column *const kAttemptColumns[] = {&kExitId, &kAt, &kDelivery, &kAttemptStatus};

const Column kListSite{"site", "TEXT NOT NULL", 4};
const Column kListTakenAt{"taken_at", "TEXT NOT NULL", 4};
const Column kListVisitors{"visitors", "BLOB NOT NULL", 4};
const Column *const kKeptListColumns[] = {&kListSite, &kListTakenAt, &kListVisitors};

const QByteArray kSqliteHeader("SQLite format 3\0", 16);
// What a summary reads in the picture's place.
const QString kHasPicture = QStringLiteral("has_picture");

// Prepare, bind, run: the query, ready to be read. Throws what the database said.
QSqlQuery execSql(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw JournalError(query.lastError().text());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw JournalError(query.lastError().text());
    return query;
}

// The first value of the first row, or an invalid one.
QVariant scalar(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = execSql(db, sql, values);
    return query.next() ? query.value(0) : QVariant();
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

// A text never read (a null QString) would be bound as SQL NULL: the columns want text.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QVariant blob(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(bytes);
}

QString joined(const QStringList &parts)
{
    return parts.join(QStringLiteral(", "));
}

// The columns of the exits table as the file of `version` has them; a summary reads whether
// there is a picture, not the picture.
QString selectList(int version, bool withPicture)
{
    QStringList names;
    for (const Column *column : kExitColumns) {
        if (column->since > version)
            continue;
        if (column == &kPicture && !withPicture)
            names << QStringLiteral("picture IS NOT NULL AS %1").arg(kHasPicture);
        else
            names << column->key();
    }
    return joined(names);
}

QString insertStatement(const QString &table, const QList<const Column *> &columns)
{
    QStringList names;
    QStringList marks;
    for (const Column *column : columns) {
        names << column->key();
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, joined(names), joined(marks));
}

QString createStatement(const QString &table, const QList<const Column *> &columns, int version)
{
    QStringList definitions;
    for (const Column *column : columns) {
        if (column->since <= version)
            definitions << QStringLiteral("%1 %2").arg(column->key(), QString::fromLatin1(column->definition));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table, joined(definitions));
}

void addColumn(QSqlDatabase &db, const QString &table, const Column &column)
{
    execSql(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column.key(), QString::fromLatin1(column.definition)));
}

QList<const Column *> exitColumnsBut(const Column *left)
{
    QList<const Column *> columns;
    for (const Column *column : kExitColumns) {
        if (column != left)
            columns << column;
    }
    return columns;
}

QVariantList exitValues(const ExitJournal::Exit &exit, ExitJournal::State state, int status, qint64 linkedTo = 0)
{
    // In the order of exitColumnsBut(&kId).
    return {exit.visitorId, text(exit.name),      text(exit.plate), text(exit.destination), toText(exit.pressedAt),
            blob(exit.picture), int(state), status, text(exit.plateRead), blob(QByteArray()), linkedTo,
            text(exit.booth)};
}

int schemaVersion(QSqlDatabase &db)
{
    return scalar(db, QStringLiteral("PRAGMA user_version")).toInt();
}

// Only reads: a newer program's journal, or another program's database, is not ours to
// change.
int recognise(QSqlDatabase &db)
{
    const int version = schemaVersion(db);
    if (version > ExitJournal::kSchemaVersion)
        throw JournalError(QStringLiteral("%1 es de una versión más nueva del programa (esquema %2); se deja como está")
                               .arg(db.databaseName())
                               .arg(version));
    if (version >= 1)
        return version; // ours, perhaps of an older program: brought up to date
    if (scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt() > 0)
        throw JournalError(QStringLiteral("%1 no es una bitácora de salidas; se deja como está").arg(db.databaseName()));
    return 0;
}

// Each version is one more step; a journal of any earlier version takes the steps it lacks,
// all in one transaction.
void updateSchema(QSqlDatabase &db, int fromVersion)
{
    if (fromVersion == ExitJournal::kSchemaVersion)
        return;
    if (!db.transaction())
        throw JournalError(db.lastError().text());
    const QString exits = QStringLiteral("exits");
    const QString attempts = QStringLiteral("attempts");
    if (fromVersion <= 0) {
        execSql(db, createStatement(exits, exitColumnsBut(nullptr), 1));
        execSql(db, QStringLiteral("CREATE INDEX exits_by_time ON exits (pressed_at)"));
        execSql(db, createStatement(attempts, QList<const Column *>(std::begin(kAttemptColumns), std::end(kAttemptColumns)), 1));
        execSql(db, QStringLiteral("CREATE INDEX attempts_by_exit ON attempts (exit_id)"));
    }
    if (fromVersion <= 1) // plates read at the gate
        addColumn(db, exits, kPlateRead);
    if (fromVersion <= 2) { // the list of exits without their pictures
        addColumn(db, exits, kThumbnail);
        execSql(db, QStringLiteral("CREATE INDEX exits_by_state ON exits (state)"));
    }
    if (fromVersion <= 3) { // cars not on the list, and the last list for a start without the server
        addColumn(db, exits, kLinkedTo);
        execSql(db, createStatement(QStringLiteral("kept_list"),
                                    QList<const Column *>(std::begin(kKeptListColumns), std::end(kKeptListColumns)), 4));
    }
    if (fromVersion <= 4) // several booths of one site: whose record it is
        addColumn(db, exits, kBooth);
    execSql(db, QStringLiteral("PRAGMA user_version = %1").arg(ExitJournal::kSchemaVersion));
    if (!db.commit())
        throw JournalError(db.lastError().text());
}

ExitJournal::Record readRecord(const QSqlQuery &query, bool withPicture)
{
    const QSqlRecord row = query.record();
    const auto value = [&](const Column &column) { return query.value(column.key()); };
    ExitJournal::Record record;
    record.id = value(kId).toLongLong();
    record.exit.visitorId = value(kVisitorId).toLongLong();
    record.exit.name = value(kName).toString();
    record.exit.plate = value(kPlate).toString();
    record.exit.destination = value(kDestination).toString();
    record.exit.pressedAt = fromText(value(kPressedAt).toString());
    if (withPicture) {
        record.exit.picture = value(kPicture).toByteArray();
        record.hasPicture = !record.exit.picture.isEmpty();
    } else {
        record.hasPicture = query.value(kHasPicture).toBool();
    }
    if (row.contains(kPlateRead.key()))
        record.exit.plateRead = value(kPlateRead).toString();
    if (row.contains(kThumbnail.key()))
        record.thumbnail = value(kThumbnail).toByteArray();
    if (row.contains(kLinkedTo.key()))
        record.linkedTo = value(kLinkedTo).toLongLong();
    if (row.contains(kBooth.key()))
        record.exit.booth = value(kBooth).toString();
    record.state = ExitJournal::State(value(kState).toInt());
    record.refusedStatus = record.state == ExitJournal::State::Refused ? value(kStatus).toInt() : 0;
    return record;
}

QList<ExitJournal::Record> readRecords(QSqlDatabase &db, int version, bool withPicture, const QString &where,
                                       const QString &order, const QVariantList &values)
{
    QSqlQuery query = execSql(
        db, QStringLiteral("SELECT %1 FROM exits WHERE %2 ORDER BY %3").arg(selectList(version, withPicture), where, order),
        values);
    QList<ExitJournal::Record> records;
    QHash<qint64, qsizetype> at;
    while (query.next()) {
        ExitJournal::Record record = readRecord(query, withPicture);
        at.insert(record.id, records.size());
        records.append(std::move(record));
    }
    if (records.isEmpty())
        return records;
    QSqlQuery attempts = execSql(db,
                                 QStringLiteral("SELECT exit_id, at, delivery, status FROM attempts WHERE exit_id IN "
                                                "(SELECT id FROM exits WHERE %1) ORDER BY rowid")
                                     .arg(where),
                                 values);
    while (attempts.next()) {
        const auto found = at.constFind(attempts.value(kExitId.key()).toLongLong());
        if (found != at.cend())
            records[*found].attempts.append({fromText(attempts.value(kAt.key()).toString()),
                                             attempts.value(kDelivery.key()).toString(),
                                             attempts.value(kAttemptStatus.key()).toInt()});
    }
    return records;
}

void insertAttempt(QSqlDatabase &db, qint64 id, const ExitJournal::Attempt &attempt)
{
    execSql(db, insertStatement(QStringLiteral("attempts"), {&kExitId, &kAt, &kDelivery, &kAttemptStatus}),
            {id, toText(attempt.at), attempt.delivery, attempt.status});
}

class Transaction
{
public:
    explicit Transaction(QSqlDatabase &db)
        : m_db(db)
    {
        if (!m_db.transaction())
            throw JournalError(m_db.lastError().text());
    }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        if (!m_db.commit())
            throw JournalError(m_db.lastError().text());
        m_done = true;
    }

private:
    QSqlDatabase &m_db;
    bool m_done = false;
};

QString nextConnectionName()
{
    // Qt keeps connection names for the whole process, so two journals under one name would share
    // a connection. The first is "exit-journal-0", the next "exit-journal-1".
    static std::atomic_int next{0};
    return QStringLiteral("exit-journal-%1").arg(next++);
}

QFileDevice::Permissions ownerOnly()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

} // namespace

// What the journal's thread holds: the connection and what tells the file opened.
struct ExitJournal::Connection
{
    QString name = nextConnectionName();
    QString path;
    Mode mode = Mode::ReadWrite;
    int version = 0;
    std::optional<FileIdentity> file; // the file opened
    std::optional<FileIdentity> wal;  // its WAL, once there is one
    std::optional<FileIdentity> openedBefore;
    bool lost = false;

    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    void close()
    {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        file.reset();
        wal.reset();
    }
    QString walPath() const { return path + QStringLiteral("-wal"); }

    // Before each write: the path still names the file opened, it still starts as SQLite
    // does, and its WAL is the one being written (a WAL deleted under the connection takes
    // every record since the last checkpoint with it).
    void checkStillOpened()
    {
        const std::optional<FileIdentity> now = fileIdentity(path);
        if (!now || now != file)
            throw JournalLost(QStringLiteral("%1 fue borrada, renombrada o reemplazada mientras el programa la usaba").arg(path));
        QFile head(path);
        if (!head.open(QIODevice::ReadOnly) || head.read(16) != kSqliteHeader)
            throw JournalLost(QStringLiteral("%1 fue sobrescrita mientras el programa la usaba").arg(path));
        const std::optional<FileIdentity> walNow = fileIdentity(walPath());
        if (wal && walNow != wal)
            throw JournalLost(QStringLiteral("el archivo %1 fue borrado mientras el programa lo usaba").arg(walPath()));
        if (!wal)
            wal = walNow;
    }
};

namespace {

// Where a new journal is made: owner-only from its first byte, whatever the umask. A file
// that is there and is not SQLite's is someone else's: left as it is.
void checkOrMake(const QString &path, ExitJournal::Mode mode)
{
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw JournalError(QStringLiteral("no se pudo leer %1: %2").arg(path, file.errorString()));
        const QByteArray head = file.read(16);
        if (!head.isEmpty() && head != kSqliteHeader)
            throw JournalError(QStringLiteral("%1 no es una bitácora de salidas; se deja como está").arg(path));
        return;
    }
    if (mode == ExitJournal::Mode::ReadOnly)
        throw JournalError(QStringLiteral("no hay bitácora de salidas en %1").arg(path));
    if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly, ownerOnly()))
        throw JournalError(QStringLiteral("no se pudo crear %1: %2").arg(path, file.errorString()));
}

// The pictures are of people: only this user reads them. SQLite gives its -wal and -shm the
// main file's mode when it makes them, so all three are put right before it opens.
void restrictModes(const QString &path)
{
    for (const QString &name : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (QFile::exists(name) && QFile::permissions(name) != ownerOnly())
            QFile::setPermissions(name, ownerOnly());
    }
}

// The open work: on the journal's thread, on its connection. Whether the file opened is
// another than the one opened before (a new generation), or why it could not be opened.
struct Opened
{
    QString problem;
    bool anotherFile = false;
};

Opened openOn(ExitJournal::Connection &c)
{
    try {
        c.close();
        const bool writer = c.mode == ExitJournal::Mode::ReadWrite;
        checkOrMake(c.path, c.mode);
        if (writer)
            restrictModes(c.path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.name);
        if (!db.isValid())
            throw JournalError(QStringLiteral("falta el controlador SQLite de Qt (libqt6sql6-sqlite)"));
        db.setDatabaseName(c.path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ExitJournal::kBusyTimeout.count());
        if (!writer)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open())
            throw JournalError(db.lastError().text());
        c.version = recognise(db); // before anything is written to it
        if (writer) {
            scalar(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            // A record is on the disk itself when its transaction ends, not in a cache.
            scalar(db, QStringLiteral("PRAGMA synchronous = FULL"));
            scalar(db, QStringLiteral("PRAGMA foreign_keys = ON"));
            // Deleted pictures are overwritten, not left in free pages.
            scalar(db, QStringLiteral("PRAGMA secure_delete = ON"));
            updateSchema(db, c.version);
            c.version = ExitJournal::kSchemaVersion;
        } else if (c.version == 0) {
            throw JournalError(QStringLiteral("%1 está vacía").arg(c.path));
        }
        c.file = fileIdentity(c.path);
        c.wal = fileIdentity(c.walPath());
        Opened opened;
        opened.anotherFile = c.lost || !c.openedBefore || c.openedBefore != c.file;
        c.openedBefore = c.file;
        c.lost = false;
        return opened;
    } catch (const std::exception &error) {
        c.close();
        return {QString::fromUtf8(error.what()), false};
    }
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
    case State::WithoutList:
        return record.linkedTo != 0 ? QStringLiteral("Sin lista, registrada (salida %1)").arg(record.linkedTo)
                                    : QStringLiteral("Sin lista");
    }
    return {};
}

ExitJournal::ExitJournal(const QString &path, Mode mode, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_mode(mode)
    , m_connection(std::make_shared<Connection>())
{
    m_connection->mode = mode;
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
    if (m_opening)
        m_opening->complete(); // whoever waits for an open ends there, with nothing opened
    // What was handed over is written; then the connection goes on the thread it was made
    // on, and the lock after it.
    m_worker.finish([connection = m_connection] { connection->close(); });
}

QString ExitJournal::path() const
{
    return m_path.isEmpty() ? QDir::current().filePath(fileName()) : m_path;
}

ExitJournal::Claim ExitJournal::claim()
{
    if (m_lock && m_lock->isLocked())
        return Claim::Claimed;
    m_path = path();
    m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    // A lock whose program is gone (a power cut, a kill) is taken over however recent.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Claim::Claimed;
    if (m_lock->error() == QLockFile::LockFailedError) {
        QString host;
        QString application;
        m_lock->getLockInfo(&m_holderPid, &host, &application);
        m_lock.reset();
        return Claim::HeldByAnother;
    }
    m_lock.reset();
    markUnavailable(QStringLiteral("no se pudo crear %1.lock junto a ella").arg(m_path));
    return Claim::Failed;
}

void ExitJournal::markUnavailable(const QString &why)
{
    const bool news = m_available || why != m_problem;
    m_available = false;
    m_problem = why;
    if (news)
        qCWarning(lcExit, "Bitácora de salidas no disponible (%s): %s", qUtf8Printable(path()), qUtf8Printable(why));
}

QCoro::Task<bool> ExitJournal::open()
{
    if (m_available)
        co_return true;
    const QPointer<ExitJournal> self(this);
    if (m_opening) {
        // The first caller opens; the others wait for it.
        const std::shared_ptr<Completion> opening = m_opening;
        co_await opening->wait(std::chrono::milliseconds(-1));
        co_return self && m_available;
    }
    if (m_mode == Mode::ReadWrite) {
        const Claim claimed = claim();
        if (claimed == Claim::HeldByAnother) {
            markUnavailable(QStringLiteral("otro programa (proceso %1) la tiene abierta").arg(m_holderPid));
            co_return false;
        }
        if (claimed == Claim::Failed)
            co_return false;
    }
    m_path = path();
    m_connection->path = m_path;
    const std::shared_ptr<Completion> done = Completion::create();
    m_opening = done;
    QFuture<Opened> opening = m_worker.run([connection = m_connection] { return openOn(*connection); });
    const Opened opened = co_await opening;
    // Whoever waits for it hears once this is settled, whatever came of it.
    const OnScopeExit tell([done] { done->complete(); });
    if (!self)
        co_return false;
    m_opening.reset();
    if (!opened.problem.isEmpty()) {
        markUnavailable(opened.problem);
        co_return false;
    }
    if (opened.anotherFile)
        ++m_generation;
    m_lost = false;
    m_available = true;
    m_problem.clear();
    co_return true;
}

// The operations below make its task apart from their wait (`task`, then `co_await`): GCC 12
// destroys a temporary of a co_await expression (the work handed over) twice.
template<typename T, typename Work>
QCoro::Task<std::optional<T>> ExitJournal::perform(Access access, Work work)
{
    if (!m_available)
        co_return std::nullopt;
    if (access == Access::Write && m_mode == Mode::ReadOnly)
        co_return std::nullopt;
    const QPointer<ExitJournal> self(this);
    QFuture<Done<T>> future = m_worker.run([connection = m_connection, access, work = std::move(work)]() -> Done<T> {
        try {
            if (!QSqlDatabase::contains(connection->name))
                throw JournalError(QStringLiteral("la conexión se cerró"));
            if (access == Access::Write)
                connection->checkStillOpened();
            QSqlDatabase db = connection->db();
            return {work(db, connection->version), QString(), false};
        } catch (const JournalLost &lost) {
            connection->lost = true;
            connection->close();
            return {std::nullopt, QString::fromUtf8(lost.what()), true};
        } catch (const std::exception &error) {
            // Closed, so that the next open() starts afresh: a lock held past the busy limit,
            // a full disk, a damaged page.
            connection->close();
            return {std::nullopt, QString::fromUtf8(error.what()), false};
        }
    });
    // Awaited apart from the call: GCC 12 mishandles a temporary (the work) that lives
    // across the wait of a co_await expression.
    Done<T> done = co_await future;
    if (!self)
        co_return std::nullopt;
    co_return settle(std::move(done));
}

template<typename T>
std::optional<T> ExitJournal::settle(Done<T> done)
{
    if (!done.failure.isEmpty()) {
        m_lost = done.lost;
        markUnavailable(done.failure);
        return std::nullopt;
    }
    return std::move(done.value);
}

QCoro::Task<std::optional<qint64>> ExitJournal::add(const Exit &exit, State state)
{
    return perform<qint64>(Access::Write, [exit, state](QSqlDatabase &db, int) {
        const QSqlQuery query = execSql(db, insertStatement(QStringLiteral("exits"), exitColumnsBut(&kId)),
                                        exitValues(exit, state, 0));
        return query.lastInsertId().toLongLong();
    });
}

QCoro::Task<std::optional<qint64>> ExitJournal::restore(const Record &record)
{
    return perform<qint64>(Access::Write, [record](QSqlDatabase &db, int) {
        Transaction transaction(db);
        // The same press (a journal reopened on a file that still holds it) is one record.
        const QVariant same = scalar(db, QStringLiteral("SELECT id FROM exits WHERE visitor_id = ? AND pressed_at = ?"),
                                     {record.exit.visitorId, toText(record.exit.pressedAt)});
        qint64 id = same.toLongLong();
        if (!same.isValid()) {
            const QSqlQuery query = execSql(db, insertStatement(QStringLiteral("exits"), exitColumnsBut(&kId)),
                                            exitValues(record.exit, record.state, record.refusedStatus, record.linkedTo));
            id = query.lastInsertId().toLongLong();
        } else {
            execSql(db, QStringLiteral("DELETE FROM attempts WHERE exit_id = ?"), {id});
            execSql(db, QStringLiteral("UPDATE exits SET state = ?, status = ? WHERE id = ?"),
                    {int(record.state), record.refusedStatus, id});
        }
        for (const Attempt &attempt : record.attempts)
            insertAttempt(db, id, attempt);
        transaction.commit();
        return id;
    });
}

QCoro::Task<bool> ExitJournal::addAttempt(qint64 id, const Attempt &attempt, State state)
{
    QCoro::Task<std::optional<bool>> task = perform<bool>(Access::Write, [id, attempt, state](QSqlDatabase &db, int) {
        Transaction transaction(db);
        insertAttempt(db, id, attempt);
        execSql(db, QStringLiteral("UPDATE exits SET state = ?, status = ? WHERE id = ?"), {int(state), attempt.status, id});
        transaction.commit();
        return true;
    });
    const std::optional<bool> done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<bool> ExitJournal::setState(qint64 id, State state)
{
    QCoro::Task<std::optional<bool>> task = perform<bool>(Access::Write, [id, state](QSqlDatabase &db, int) {
        return execSql(db, QStringLiteral("UPDATE exits SET state = ? WHERE id = ?"), {int(state), id}).numRowsAffected() == 1;
    });
    const std::optional<bool> done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<bool> ExitJournal::setThumbnail(qint64 id, const QByteArray &thumbnail)
{
    QCoro::Task<std::optional<bool>> task = perform<bool>(Access::Write, [id, thumbnail](QSqlDatabase &db, int) {
        return execSql(db, QStringLiteral("UPDATE exits SET thumbnail = ? WHERE id = ?"), {blob(thumbnail), id})
                   .numRowsAffected() == 1;
    });
    const std::optional<bool> done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<QList<ExitJournal::Record>> ExitJournal::pending()
{
    QCoro::Task<std::optional<QList<Record>>> task = perform<QList<Record>>(Access::Read, [](QSqlDatabase &db, int version) {
        return readRecords(db, version, true, QStringLiteral("state = %1").arg(int(State::Pending)),
                           QStringLiteral("pressed_at, id"), {});
    });
    const std::optional<QList<Record>> records = co_await std::move(task);
    co_return records.value_or(QList<Record>());
}

QCoro::Task<QList<ExitJournal::Record>> ExitJournal::since(const QDateTime &from)
{
    QCoro::Task<std::optional<QList<Record>>> task = perform<QList<Record>>(Access::Read, [from](QSqlDatabase &db, int version) {
            return readRecords(db, version, false, QStringLiteral("state = %1 OR pressed_at >= ?").arg(int(State::Pending)),
                               QStringLiteral("state = %1 DESC, pressed_at DESC, id DESC").arg(int(State::Pending)),
                               {toText(from)});
        });
    const std::optional<QList<Record>> records = co_await std::move(task);
    co_return records.value_or(QList<Record>());
}

QCoro::Task<std::optional<QByteArray>> ExitJournal::picture(qint64 id)
{
    QCoro::Task<std::optional<QByteArray>> task = perform<QByteArray>(Access::Read, [id](QSqlDatabase &db, int) {
        return scalar(db, QStringLiteral("SELECT picture FROM exits WHERE id = ?"), {id}).toByteArray();
    });
    const std::optional<QByteArray> picture = co_await std::move(task);
    if (!picture || picture->isEmpty())
        co_return std::nullopt;
    co_return picture;
}

QCoro::Task<std::optional<ExitJournal::Purged>> ExitJournal::purge(int days, int listHours, const QDateTime &now)
{
    return perform<Purged>(Access::Write, [days, listHours, now](QSqlDatabase &db, int) {
        Purged purged;
        // A list older than the installation allows is no guide to who is inside.
        const int lists = execSql(db, QStringLiteral("DELETE FROM kept_list WHERE taken_at < ?"),
                                  {toText(now.addSecs(-3600LL * listHours))})
                              .numRowsAffected();
        // Days counted from the newest record as well as from now: a clock set forward
        // deletes nothing that the booth's own records call recent.
        const QDateTime newest = fromText(scalar(db, QStringLiteral("SELECT max(pressed_at) FROM exits")).toString());
        const QDateTime latest = newest.isValid() && newest < now ? newest : now;
        purged.cutoff = latest.addDays(-days);
        const QString doomed = QStringLiteral("pressed_at < ? AND state <> %1").arg(int(State::Pending));
        QSqlQuery span = execSql(db, QStringLiteral("SELECT count(*), min(pressed_at), max(pressed_at) FROM exits WHERE %1").arg(doomed),
                                 {toText(purged.cutoff)});
        if (span.next()) {
            purged.count = span.value(0).toInt();
            purged.oldest = fromText(span.value(1).toString());
            purged.newest = fromText(span.value(2).toString());
        }
        span.finish();
        if (purged.count == 0 && lists <= 0)
            return purged;
        // The attempts go with them (ON DELETE CASCADE).
        if (purged.count > 0)
            execSql(db, QStringLiteral("DELETE FROM exits WHERE %1").arg(doomed), {toText(purged.cutoff)});
        // What was deleted is still in the WAL until it is written back and emptied; the
        // main file zeroes what it frees (secure_delete).
        scalar(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return purged;
    });
}

QCoro::Task<bool> ExitJournal::setLinked(qint64 id, qint64 linkedTo)
{
    QCoro::Task<std::optional<bool>> task = perform<bool>(Access::Write, [id, linkedTo](QSqlDatabase &db, int) {
        return execSql(db, QStringLiteral("UPDATE exits SET linked_to = ? WHERE id = ?"), {linkedTo, id}).numRowsAffected() == 1;
    });
    const std::optional<bool> done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<bool> ExitJournal::keepList(const QString &site, const QDateTime &takenAt, const QByteArray &visitors)
{
    QCoro::Task<std::optional<bool>> task = perform<bool>(Access::Write, [site, takenAt, visitors](QSqlDatabase &db, int) {
        Transaction transaction(db);
        execSql(db, QStringLiteral("DELETE FROM kept_list"));
        execSql(db, insertStatement(QStringLiteral("kept_list"), {&kListSite, &kListTakenAt, &kListVisitors}),
                {site, toText(takenAt), visitors});
        transaction.commit();
        return true;
    });
    const std::optional<bool> done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<std::optional<ExitJournal::KeptList>> ExitJournal::keptList(const QString &site)
{
    QCoro::Task<std::optional<std::optional<KeptList>>> task =
        perform<std::optional<KeptList>>(Access::Read, [site](QSqlDatabase &db, int version) -> std::optional<KeptList> {
            if (version < kListSite.since)
                return std::nullopt;
            QSqlQuery query = execSql(db, QStringLiteral("SELECT taken_at, visitors FROM kept_list WHERE site = ?"), {site});
            if (!query.next())
                return std::nullopt;
            return KeptList{fromText(query.value(kListTakenAt.key()).toString()), query.value(kListVisitors.key()).toByteArray()};
        });
    const std::optional<std::optional<KeptList>> kept = co_await std::move(task);
    co_return kept.value_or(std::nullopt);
}

QCoro::Task<bool> ExitJournal::dropKeptList(const QString &unlessFor)
{
    QCoro::Task<std::optional<bool>> task = perform<bool>(Access::Write, [unlessFor](QSqlDatabase &db, int) {
        if (unlessFor.isEmpty())
            execSql(db, QStringLiteral("DELETE FROM kept_list"));
        else
            execSql(db, QStringLiteral("DELETE FROM kept_list WHERE site <> ?"), {unlessFor});
        return true;
    });
    const std::optional<bool> done = co_await std::move(task);
    co_return done.value_or(false);
}
