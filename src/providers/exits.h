#pragma once

#include "exit_outcome.h"
#include "journal/exit_journal.h"
#include "models/visitor.h"
#include "snapshot.h"
#include "net/api_response.h"
#include "observable.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ClockTimer;
class Completion;
class VisitorsListProvider;

// The owner of every exit from the press of "Reg. salida" to its end: the visitor as the row
// showed them and the plate in view, the camera's picture, the record in the journal (on disk
// before the exit leaves, or past a short limit while the disk is slow), the send, its
// outcome, the sends again of an exit that got no answer, its history, and what the guard is
// told of each outcome.
//
// An exit that got no answer waits at the booth and goes again by itself, on the
// application's clock, once the session has a token: each waiting exit at its own pace (5 s,
// 10 s, 30 s after, then every minute). A round takes a fresh list first: a visitor gone from
// it was registered already (the answer was lost) and is not sent twice; one the list left
// out as unreadable is still inside and is sent; one it cannot say anything of (a record
// without an id was left out) keeps its place and its pace. An exit that cannot be settled
// never holds back those behind it. After any refusal the list is looked at before the guard
// is told: a visitor no longer listed was registered.
//
// Without a usable journal the exits go as they always did; those already waiting stay in
// memory, go as before, and are written again to a journal once one opens.
class Exits : public Observable
{
    Q_OBJECT
public:
    // The pace of one waiting exit's tries: then every minute.
    static constexpr std::array<std::chrono::seconds, 4> kPace{std::chrono::seconds(5), std::chrono::seconds(10),
                                                               std::chrono::seconds(30), std::chrono::seconds(60)};
    static constexpr std::chrono::hours kPurgeEvery{24};
    // How long an exit waits for its record before it goes without it.
    static constexpr std::chrono::milliseconds kRecordLimit{2000};
    // After an exit whose outcome is unknown and could not be kept: the list is fetched,
    // without a wait dialog, until the server answers (every kRefreshPause, kRefreshTries
    // times at most).
    static constexpr std::chrono::seconds kRefreshPause{5};
    static constexpr int kRefreshTries = 60;

    // Everything the guard is told of exits. Dialogs stay until the guard acknowledges them;
    // notices come and go.
    enum class Told {
        Registered,         // notice
        RegisteredNoPicture, // notice: the camera gave none
        SeenInList,         // notice: refused, and the visitor was gone from the list
        Kept,               // notice: no answer, kept at the booth
        Delivered,          // notice: a kept exit is registered
        Refused,            // dialog
        KeptRefused,        // dialog: a kept exit refused when it went again
        NotConfirmed,       // dialog: no answer, and nowhere to keep it
        NotSent,            // dialog: it never left, and nowhere to keep it
        JournalUnavailable, // notice, once while it lasts
        JournalBehind,      // notice, once while it lasts
        UnlistedKept,       // notice: a car not on the list, kept at the booth (name: its plate)
        UnlistedNotKept,    // dialog: nowhere to keep it
    };
    struct Tell
    {
        Told what = Told::Registered;
        qint64 visitorId = 0;
        QString name = {};
        int status = 0;       // the site's, for a refusal
        QString detail = {}; // why the journal cannot be used
    };
    // The guard's words for each outcome: the one table of them.
    static QString words(const Tell &tell);
    static bool isDialog(Told what);

    // The history of the booth, for the guard and the administrator.
    struct History
    {
        QList<ExitJournal::Record> records; // every waiting exit, and the others since the time asked
        QString problem;                    // why the journal cannot be read, if it cannot
    };

    Exits();
    ~Exits() override;

    // At the program's start: opens the journal, drops what is older than the installation's
    // "journalDays" and reads what waits, in the background.
    void begin();
    // The same, awaited: the first call does it, later ones wait for it. False when the
    // journal cannot be used.
    QCoro::Task<bool> open();

    // The press of "Reg. salida" for a visitor of the list: a picture from the gate camera,
    // the record, the send, and the guard told how it went (an "Error" dialog over `context`
    // while it is shown). The caller fetches the list again on a 200. Settings that cannot be
    // read end it before anything is sent, with an OperatorError that says so.
    QCoro::Task<ApiResponse> registerExit(QPointer<QWidget> context, qint64 visitorId);

    // A car whose visitor is not on the list: the camera's picture and the booth's record
    // ("sin lista"), with the plate and the words the guard gave; nothing is sent, since the
    // site has no exit without a visitor.
    QCoro::Task<void> registerWithoutList(QPointer<QWidget> context, QString plate, QString description,
                                          QString destination);
    // How long a car not on the list is matched against the lists that come.
    static constexpr std::chrono::hours kUnlistedMatchFor{12};
    // The one visitor of the list fetched last whose plate clearly matches the plate of a
    // "sin lista" record of the last hours not linked yet: a suggestion for the guard, never
    // acted on by itself.
    std::optional<Visitor> visitorFor(const ExitJournal::Record &record);
    // That visitor's exit, sent with the record's picture, and the record linked to it.
    QCoro::Task<ApiResponse> registerForUnlisted(QPointer<QWidget> context, ExitJournal::Record unlisted, qint64 visitorId);

    int pendingCount() const { return int(m_waiting.size()); }
    // When the guard pressed the exit of this visitor that still waits.
    std::optional<QDateTime> pendingSince(qint64 visitorId) const;
    // The status of this visitor's exit that the site refused, while the list holds them and
    // until the guard presses it again.
    std::optional<int> refusedStatus(qint64 visitorId) const;

    QCoro::Task<History> since(QDateTime from);
    // An exit's picture, decoded off the UI thread: full size, or at most `width` wide.
    QCoro::Task<QImage> picture(ExitJournal::Record record, std::optional<int> width = std::nullopt);

    // Where the copy of a waiting exit's picture is kept: "temp_img.jpg" in the temporary
    // directory, removed once that exit is settled.
    static QString exitPicturePath();

    // What was to be told while nobody showed the main screen, for the first who does.
    QList<Tell> takeUntold();

signals:
    // What the guard is to hear: dialogs of the guard's own press are shown over its row;
    // the others are for the main screen to show.
    void told(const Exits::Tell &tell);

private:
    struct Entry;
    using EntryPtr = std::shared_ptr<Entry>;

    EntryPtr entryFor(qint64 visitorId) const;
    QCoro::Task<Snapshot> pictureForAnExit();
    // Waits for the entry's record for kRecordLimit at most; true when it was in time.
    QCoro::Task<bool> recordInTime(EntryPtr entry);
    // What came of an exit's send: noted, kept or not, and told.
    QCoro::Task<void> settle(QPointer<QWidget> context, EntryPtr entry, ApiResponse response, QElapsedTimer took);
    QCoro::Task<void> opening();
    // The journal opened if it is not, and what it and this run hold brought together.
    QCoro::Task<bool> reopen();
    QCoro::Task<void> load();
    QCoro::Task<void> writeRecord(EntryPtr entry);
    QCoro::Task<void> writeOutcome(EntryPtr entry, std::optional<ExitJournal::Attempt> attempt, ExitJournal::State state);
    QCoro::Task<void> writeThumbnail(EntryPtr entry);
    QCoro::Task<void> restoreRecords();
    QCoro::Task<void> purge();
    QCoro::Task<void> round();
    QCoro::Task<void> refreshOnceTheServerAnswers();
    // After a refusal: whether a fresh list says the visitor is gone (the site has the exit).
    QCoro::Task<bool> goneFromAFreshList(qint64 visitorId);

    // What came of an attempt (`response`), or a state found without one, in memory at once
    // and in the journal after the exit's record.
    void note(const EntryPtr &entry, const ApiResponse *response, ExitJournal::State state);
    void wait(EntryPtr entry);
    void drop(const EntryPtr &entry);
    void later(const EntryPtr &entry);
    void schedule();
    void tell(const Tell &tell, const QPointer<QWidget> &context = {});
    void tellJournalUnavailable();
    void writePictureCopy(const EntryPtr &entry);
    void removePictureCopy(const EntryPtr &entry);
    void markRefused(qint64 visitorId, int status);

    // The list, asked for when first needed: the sign-in page alone makes none.
    VisitorsListProvider &visitors();
    VisitorsListProvider *m_visitors = nullptr;
    QPointer<ExitJournal> m_journal;
    std::vector<EntryPtr> m_waiting;    // oldest first
    std::vector<EntryPtr> m_unrecorded; // settled, with a record the journal did not take
    QHash<qint64, int> m_refused;       // visitor -> status, while they are listed
    std::unique_ptr<ClockTimer> m_roundTimer;
    std::unique_ptr<ClockTimer> m_purgeTimer;
    std::shared_ptr<Completion> m_opened;
    bool m_openStarted = false;
    bool m_loaded = false; // what waited in the journal has been read
    bool m_delivering = false;
    bool m_refreshing = false;
    bool m_journalTold = false;
    bool m_behindTold = false;
    std::weak_ptr<Entry> m_pictureCopyOf;
    QList<Tell> m_untold;
};

Q_DECLARE_METATYPE(Exits::Tell)
