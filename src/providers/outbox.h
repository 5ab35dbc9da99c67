#pragma once

#include "journal/exit_journal.h"
#include "net/api_response.h"
#include "util/completion.h"
#include "util/live_instance.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

class ClockTimer;

// The booth's exits that the site has not confirmed yet, and their sending. Every exit is
// written to the journal before it leaves; one that went without an answer (or never left)
// stays pending and is sent again on the application's clock, oldest first, one at a time,
// once the guard is signed in. Before each attempt the list is fetched: a pending visitor
// gone from a good list was registered already (the answer was lost), and is not sent twice.
//
// Without a usable journal the exits go as they always did, unrecorded: the guard is told
// once, the log names the file and why.
class Outbox : public QObject, public LiveInstance<Outbox>
{
    Q_OBJECT
public:
    // The pace of the attempts while any exit waits: then every minute.
    static constexpr std::array<std::chrono::seconds, 4> kPace{std::chrono::seconds(5), std::chrono::seconds(10),
                                                               std::chrono::seconds(30), std::chrono::seconds(60)};
    static constexpr std::chrono::hours kPurgeEvery{24};

    // `path`: the journal's file; empty: salidas.sqlite in the working directory of the moment
    // it opens (the program's, once it has started).
    explicit Outbox(const QString &path, QObject *parent = nullptr);
    ~Outbox() override;

    ExitJournal &journal() { return m_journal; }

    // Opens the journal, drops what is older than the installation's "journalDays" and reads
    // what waits. The first call does it; later ones wait for it. False when the journal is
    // unusable.
    QCoro::Task<bool> open();

    // The exit's record, pending, on disk before the exit leaves; none without a journal.
    QCoro::Task<std::optional<qint64>> keep(const ExitJournal::Exit &exit);
    // How the exit's own send ended: registered and refused are final; unanswered or not
    // sent, it waits and is sent again. True when it now waits. The journal is written in
    // the background: the guard is told at once.
    bool settle(qint64 record, const ExitJournal::Exit &exit, const ApiResponse &response);

    // Opens the journal in the background (at the program's start): what waits is counted.
    void begin();
    // A sign-in has a token: waiting exits, a former run's too, are taken up.
    void resume();

    int pendingCount() const { return int(m_waiting.size()); }
    // When the guard pressed the exit of this visitor that still waits.
    std::optional<QDateTime> pendingSince(qint64 visitorId) const;

    // The guard's line about a journal that cannot be used, once per run; empty after that.
    QString takeUnavailableNotice();
    static QString unavailableNotice(const QString &why);

signals:
    void pendingChanged();
    // A waiting exit was registered (sent again, or found gone from the list).
    void delivered(qint64 visitorId, const QString &name);
    // A waiting exit sent again got another answer than 200: it is not sent again.
    void refused(qint64 visitorId, const QString &name, int status);
    // takeUnavailableNotice() has a line for the guard.
    void unavailableNoticeWaiting();

private:
    struct Waiting
    {
        qint64 record = 0;
        ExitJournal::Exit exit;
    };
    QCoro::Task<void> deliverAll();
    // One pass over the waiting exits; false when the site did not answer.
    QCoro::Task<bool> deliverRound();
    void take(const QList<ExitJournal::Record> &pending);
    void drop(qint64 record);
    // Writes the attempt and the state it left the exit in, in the background.
    void note(qint64 record, const ApiResponse &response, ExitJournal::State state);
    void noteUnavailable();
    void startDelivering();
    QCoro::Task<void> purge(int days);

    ExitJournal m_journal;
    QList<Waiting> m_waiting; // oldest first
    enum class Opening { NotYet, Under, Done } m_opening = Opening::NotYet;
    bool m_signedIn = false;
    bool m_delivering = false;
    bool m_told = false;
    bool m_closing = false;
    QString m_notice;
    std::unique_ptr<ClockTimer> m_purgeTimer;
    std::shared_ptr<Completion> m_opened = std::make_shared<Completion>();
};
