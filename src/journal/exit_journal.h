#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <QCoroTask>

#include <optional>
#include <utility>

// The booth's own record of every exit pressed: the visitor as shown, the camera picture,
// each attempt to send it and how it ended. A record is on disk (SQLite, WAL,
// synchronous=FULL) before the exit's request leaves, so that it outlives a crash or a power
// cut. All database work runs on a thread of its own; the UI thread only awaits results.
//
// The journal can be unusable (no room, a directory it cannot write, a corrupt, foreign or
// newer file): then every operation says so (nullopt, false, an empty list) and problem()
// says why. A file it does not recognise is never written to.
class ExitJournal : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Pending = 0,              // not known to be registered: it is sent again
        Registered = 1,           // the server answered 200
        RegisteredSeenInList = 2, // gone from a good list before it was sent again
        Refused = 3,              // the server answered with another status (refusedStatus)
    };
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
        Exit exit;
        State state = State::Pending;
        int refusedStatus = 0;
        QList<Attempt> attempts;
    };

    // How it ended, for the guard and the administrator: "Pendiente de envío", "Registrada",
    // "Registrada, vista en la lista", "Rechazada (código N)".
    static QString stateText(const Record &record);

    static constexpr int kSchemaVersion = 2;
    static QString fileName() { return QStringLiteral("salidas.sqlite"); }

    explicit ExitJournal(const QString &path, QObject *parent = nullptr);
    ~ExitJournal() override;

    // Opens the file, making it (mode 0600) with its tables where there is none. False, with
    // problem() set, where it cannot be used; nothing else is tried then.
    QCoro::Task<bool> open();
    bool isAvailable() const { return m_available; }
    const QString &problem() const { return m_problem; }
    const QString &path() const { return m_path; }
    // Another file, before open().
    void setPath(const QString &path) { m_path = path; }

    // Arguments are copied before the first wait: a caller's temporaries may go.

    // The exit's record, pending; its id once it is on disk.
    QCoro::Task<std::optional<qint64>> add(const Exit &exit);
    // One more attempt, and the state it left the record in.
    QCoro::Task<bool> addAttempt(qint64 id, const Attempt &attempt, State state);
    // A pending exit found registered in the list: no attempt was made.
    QCoro::Task<bool> setState(qint64 id, State state);
    // Pending records, oldest first.
    QCoro::Task<QList<Record>> pending();
    // Records pressed at or after `from`: pending ones first, then newest first.
    QCoro::Task<QList<Record>> since(const QDateTime &from);
    // Deletes records pressed before `cutoff`, with their pictures and attempts; how many.
    QCoro::Task<int> purgeBefore(const QDateTime &cutoff);

private:
    // What a piece of work on the journal's thread gave: its value, or why it failed.
    template<typename T>
    using Done = std::pair<std::optional<T>, QString>;
    // Starts `work` (called with the thread's connection) on the journal's thread. A plain
    // function: the work is handed over here, never kept in a coroutine's frame.
    template<typename T, typename Work>
    QFuture<Done<T>> submit(Work work);
    // The value, or none once the journal is found unusable (said once).
    template<typename T>
    std::optional<T> settle(Done<T> done);
    void markUnavailable(const QString &why);

    QString m_path;
    QString m_connection;
    QThreadPool m_worker; // one thread that never expires: a connection stays on its thread
    bool m_available = false;
    QString m_problem;
};
