#pragma once

#include "util/live_instance.h"
#include "util/worker_thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class Completion;
class QLockFile;

// The booth's own record of every exit pressed: the visitor as shown, the camera picture,
// each attempt to send it and how it ended. A record is on disk (SQLite, WAL,
// synchronous=FULL) before the exit's request leaves, so that it outlives a crash or a power
// cut. All database work runs on a thread of its own; the UI thread only awaits results.
//
// One journal has one writer: the program that claimed the lock beside it. Another copy of
// the program on the same directory is told so and does not go on; the administrator's CSV
// opens it read-only and changes nothing in it.
//
// The journal can be unusable (no room, a directory it cannot write, a corrupt, foreign or
// newer file, a lock held past the busy limit, the file replaced or deleted under the
// program): then every operation says so (nullopt, false, an empty list) and problem() says
// why. open() may be tried again: a journal that failed for a moment is used again, and one
// that is another file than before counts as a new generation, holding none of the earlier
// records. A file it does not recognise is never written to.
class ExitJournal : public QObject, public LiveInstance<ExitJournal>
{
    Q_OBJECT
public:
    enum class State {
        Pending = 0,              // not known to be registered: it is sent again
        Registered = 1,           // the server answered 200
        RegisteredSeenInList = 2, // gone from a good list: the site had it
        Refused = 3,              // the server answered with another status (refusedStatus)
        // A car whose visitor was not on the list: kept at the booth and never sent (the
        // site has no exit without a visitor); linkedTo names the exit registered for it later.
        WithoutList = 4,
    };
    enum class Mode { ReadWrite, ReadOnly };
    // What the guard pressed, as the row showed it.
    struct Exit
    {
        qint64 visitorId = 0;
        QString name;
        QString plate;
        QString destination;
        QDateTime pressedAt;
        QByteArray picture; // empty: none
        QString plateRead;  // the plate the camera read when it was pressed; empty: none
        QString booth;      // the booth it was pressed at; empty in records older than the name
    };
    struct Attempt
    {
        QDateTime at;
        QString delivery; // "answered", "unknown", "not sent"
        int status = 0;   // the answer's status, 0 without one
    };
    struct Record
    {
        qint64 id = 0;
        Exit exit; // since(): without its picture (hasPicture says whether it has one)
        State state = State::Pending;
        int refusedStatus = 0;
        QList<Attempt> attempts;
        bool hasPicture = false;
        QByteArray thumbnail; // a small JPEG of the picture, when one was kept
        qint64 linkedTo = 0;  // WithoutList: the record of the visitor's exit registered for it
    };
    // The last whole list of visitors inside, kept for a start without the site's server.
    struct KeptList
    {
        QDateTime takenAt;
        QByteArray visitors; // as Visitor::encodeList() writes them
    };
    // What a purge deleted.
    struct Purged
    {
        int count = 0;
        QDateTime cutoff; // records pressed before it went, but for those that wait
        QDateTime oldest; // the times of the records deleted, when any were
        QDateTime newest;
    };
    // Whether this program is the journal's writer.
    enum class Claim { Claimed, HeldByAnother, Failed };
    // The connection and what tells the file opened: the journal's thread's own.
    struct Connection;

    // How it ended, for the guard and the administrator: "Pendiente de envío", "Registrada",
    // "Registrada, vista en la lista", "Rechazada (código N)", "Sin lista", "Sin lista,
    // registrada (salida N)".
    static QString stateText(const Record &record);

    static constexpr int kSchemaVersion = 5;
    static QString fileName() { return QStringLiteral("salidas.sqlite"); }
    // Another connection's lock is waited for this long before the operation fails.
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};

    // `path` empty: salidas.sqlite in the working directory of the moment it is claimed or
    // opened.
    explicit ExitJournal(const QString &path = {}, Mode mode = Mode::ReadWrite, QObject *parent = nullptr);
    ~ExitJournal() override;

    // Takes the lock beside the file (salidas.sqlite.lock), once: a lock left by a program
    // that ended (a power cut) is taken over. HeldByAnother names the other program's
    // process in holderPid(); Failed leaves the journal unusable, with problem() set.
    Claim claim();
    qint64 holderPid() const { return m_holderPid; }

    // Opens the file, making it (mode 0600) with its tables where there is none. False, with
    // problem() set, where it cannot be used. Opening an open journal does nothing.
    QCoro::Task<bool> open();
    bool isAvailable() const { return m_available; }
    const QString &problem() const { return m_problem; }
    QString path() const;
    Mode mode() const { return m_mode; }
    // 1 for the first file opened, one more each time the file opened is not the one opened
    // before (made anew, or replaced under the program); 0 before any.
    int generation() const { return m_generation; }
    // The last failure was the file no longer being the one opened (deleted, renamed,
    // written over): another may be opened at once.
    bool wasLost() const { return m_lost; }

    // Arguments are copied before the first wait: a caller's temporaries may go.

    // The exit's record, pending (or a car without its visitor on the list); its id once it
    // is on disk.
    QCoro::Task<std::optional<qint64>> add(const Exit &exit, State state = State::Pending);
    // A record kept again, whole, in a journal that lost it (a new generation): the one
    // already there for the same press is taken instead of a second one.
    QCoro::Task<std::optional<qint64>> restore(const Record &record);
    // One more attempt, and the state it left the record in.
    QCoro::Task<bool> addAttempt(qint64 id, const Attempt &attempt, State state);
    // A pending exit found registered in the list: no attempt was made.
    QCoro::Task<bool> setState(qint64 id, State state);
    // The picture's small copy, for the list of exits.
    QCoro::Task<bool> setThumbnail(qint64 id, const QByteArray &thumbnail);
    // Pending records, oldest first, with their pictures (they are to be sent).
    QCoro::Task<QList<Record>> pending();
    // Every pending record, and the others pressed at or after `from`: pending ones first,
    // then newest first. No picture is read.
    QCoro::Task<QList<Record>> since(const QDateTime &from);
    // The picture of one record; none when it has none or it is gone.
    QCoro::Task<std::optional<QByteArray>> picture(qint64 id);
    // The record of a car not on the list, now linked to the visitor's exit registered for it.
    QCoro::Task<bool> setLinked(qint64 id, qint64 linkedTo);
    // Deletes what is older than `days` days, never a record that waits: those pressed before
    // `now` less the days, and before the newest record less the days (a clock set forward
    // does not wipe the journal); and the kept list when it is older than `listHours` (0:
    // always). What went leaves the disk: the WAL is emptied after it.
    QCoro::Task<std::optional<Purged>> purge(int days, int listHours, const QDateTime &now);

    // The last whole list of the site at `site`, replacing the one before: one list, never a
    // history. `visitors` as Visitor::encodeList() writes them.
    QCoro::Task<bool> keepList(const QString &site, const QDateTime &takenAt, const QByteArray &visitors);
    // The list kept for `site`; none for another site, or none kept.
    QCoro::Task<std::optional<KeptList>> keptList(const QString &site);
    // No list kept any more, unless it is `site`'s (empty: whatever it is).
    QCoro::Task<bool> dropKeptList(const QString &unlessFor = {});

private:
    // What a piece of work on the journal's thread gave: its value, or why it failed.
    template<typename T>
    struct Done
    {
        std::optional<T> value;
        QString failure;
        bool lost = false; // the file is no longer the one opened
    };
    enum class Access { Read, Write };
    // "Available? Run on the journal's thread (checking first, for a write, that the file is
    // still the one opened), settle": every operation is this.
    template<typename T, typename Work>
    QCoro::Task<std::optional<T>> perform(Access access, Work work);
    template<typename T>
    std::optional<T> settle(Done<T> done);
    void markUnavailable(const QString &why);

    QString m_path;
    Mode m_mode;
    std::shared_ptr<Connection> m_connection;
    WorkerThread m_worker;
    std::unique_ptr<QLockFile> m_lock;
    qint64 m_holderPid = 0;
    bool m_available = false;
    std::shared_ptr<Completion> m_opening; // while an open() is under way
    int m_generation = 0;
    bool m_lost = false;
    QString m_problem;
};
