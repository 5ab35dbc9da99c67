/*
 * Sends unanswered exits again, with m_waiting as the queue in memory and the journal as the
 * record on disk. A caller takes the record from keep() to settle(), which queues an unanswered
 * exit and wakes the delivery. open() fills the queue from an earlier run, and keep() waits for
 * it, so its records are queued after those. startDelivering() lets one deliverAll() run at a
 * time, which calls deliverRound() after each pause until the queue is empty. The object may go
 * during a co_await, so open(), keep() and the delivery test a QPointer before touching members
 * again.
 */
#include "outbox.h"

#include "exit_outcome.h"
#include "shared_objects.h"
#include "visitors_list_provider.h"

#include "config/deployment_settings.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/log.h"
#include "util/on_scope_exit.h"
#include "widgets/action_runner.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace {

QString deliveryName(const ApiResponse &response)
{
    switch (response.delivery) {
    case ApiResponse::Delivery::Answered:
        return QStringLiteral("answered");
    case ApiResponse::Delivery::NotSent:
        return QStringLiteral("not sent");
    case ApiResponse::Delivery::Unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// The installation's "journalDays".
int keepDays()
{
    return DeploymentSettings::exists() ? DeploymentSettings::instance().journalDays()
                                        : DeploymentSettings::kDefaultJournalDays;
}

// Registered and Refused are final; Pending covers an exit that never left and one whose answer
// was lost. So a 403 gives Refused, and a broken connection gives Pending.
ExitJournal::State stateAfter(const ExitOutcome &outcome)
{
    if (outcome.registered())
        return ExitJournal::State::Registered;
    return outcome.unanswered() ? ExitJournal::State::Pending : ExitJournal::State::Refused;
}

} // namespace

Outbox::Outbox(const QString &path, QObject *parent)
    : QObject(parent)
    , m_journal(path)
{
}

Outbox::~Outbox()
{
    // Whoever waits for the opening ends there, with nothing opened.
    m_closing = true;
    m_opened->complete();
}

QString Outbox::unavailableNotice(const QString &why)
{
    return QStringLiteral("La bitácora de salidas no está disponible: %1. Las salidas se envían sin respaldo local.")
        .arg(why);
}

QCoro::Task<bool> Outbox::open()
{
    const QPointer<Outbox> self(this);
    if (m_opening != Opening::NotYet) {
        // The first caller opens; the others wait for it.
        const std::shared_ptr<Completion> opened = m_opened;
        // The local shared_ptr keeps the Completion alive if the Outbox goes during the wait.
        co_await opened->wait(std::chrono::milliseconds(-1));
        // A QPointer is cleared in ~QObject, after ~Outbox has run: a waiter resumed inside the
        // destructor still finds self set, and m_closing turns it away.
        co_return self && !m_closing && m_journal.isAvailable();
    }
    m_opening = Opening::Under;
    const int days = keepDays();
    if (m_journal.path().isEmpty())
        m_journal.setPath(QDir::current().filePath(ExitJournal::fileName()));
    const bool opened = co_await m_journal.open();
    if (!self)
        co_return false;
    if (opened) {
        co_await purge(days);
        if (!self)
            co_return false;
        const QList<ExitJournal::Record> pending = co_await m_journal.pending();
        if (!self)
            co_return false;
        take(pending);
        m_purgeTimer = Clock::current().createTimer();
        connect(m_purgeTimer.get(), &ClockTimer::timeout, this, [this] {
            ActionRunner::run(nullptr, purge(keepDays()), {.name = QStringLiteral("Limpieza de la bitácora de salidas")});
            m_purgeTimer->start(kPurgeEvery);
        });
        m_purgeTimer->start(kPurgeEvery);
        if (!m_waiting.isEmpty())
            qCInfo(lcExit, "%d salida(s) pendiente(s) de envío en la bitácora", int(m_waiting.size()));
    }
    // Done and the queue are in place before the waiters go on. This is reached when the opening
    // failed too, or keep() would wait forever.
    m_opening = Opening::Done;
    m_opened->complete();
    noteUnavailable();
    emit pendingChanged();
    // A resume() that came during the opening found the queue empty and started nothing, so
    // delivery is tried again here.
    if (m_signedIn)
        startDelivering();
    co_return m_journal.isAvailable();
}

QCoro::Task<void> Outbox::purge(int days)
{
    // Age counts back from this moment, not from midnight: with 7 days, at 10:00 on the 20th, the
    // cutoff is 10:00 on the 13th.
    const QDateTime cutoff = Clock::current().currentDateTime().addDays(-days);
    const int gone = co_await m_journal.purgeBefore(cutoff);
    if (gone > 0)
        qCInfo(lcExit, "Bitácora de salidas: %d salida(s) de hace más de %d días borrada(s)", gone, days);
}

void Outbox::take(const QList<ExitJournal::Record> &pending)
{
    m_waiting.clear();
    for (const ExitJournal::Record &record : pending)
        m_waiting.append({record.id, record.exit});
}

QCoro::Task<std::optional<qint64>> Outbox::keep(const ExitJournal::Exit &exit)
{
    const QPointer<Outbox> self(this);
    // The parameter is a reference, and the caller's exit may be gone once open() has waited.
    const ExitJournal::Exit copy = exit;
    const bool open = co_await this->open();
    if (!self || !open) {
        if (self)
            noteUnavailable();
        co_return std::nullopt;
    }
    const std::optional<qint64> record = co_await m_journal.add(copy);
    if (self)
        noteUnavailable();
    co_return record;
}

bool Outbox::settle(qint64 record, const ExitJournal::Exit &exit, const ApiResponse &response)
{
    const ExitJournal::State state = stateAfter(ExitOutcome::of(response));
    if (state == ExitJournal::State::Pending) {
        // Nothing checks for duplicates: settling one record twice as pending would queue it
        // twice.
        m_waiting.append({record, exit});
        emit pendingChanged();
        startDelivering();
    }
    note(record, response, state);
    return state == ExitJournal::State::Pending;
}

void Outbox::note(qint64 record, const ApiResponse &response, ExitJournal::State state)
{
    // A transport failure carries a 404 the site never sent, so the status is kept only for a real
    // answer: a 403 is noted as "answered" with 403, a lost answer as "unknown" with 0.
    const ExitJournal::Attempt attempt{Clock::current().currentDateTime(), deliveryName(response),
                                       response.delivery == ApiResponse::Delivery::Answered ? response.statusCode : 0};
    // The values go in as parameters because a coroutine copies those into its frame; captures
    // would die with the temporary lambda at the first wait.
    ActionRunner::run(nullptr,
                      [](QPointer<Outbox> self, qint64 record, ExitJournal::Attempt attempt,
                         ExitJournal::State state) -> QCoro::Task<void> {
                          if (!self)
                              co_return;
                          co_await self->m_journal.addAttempt(record, attempt, state);
                          if (self)
                              self->noteUnavailable();
                      }(this, record, attempt, state),
                      {.name = QStringLiteral("Bitácora de salidas")});
}

std::optional<QDateTime> Outbox::pendingSince(qint64 visitorId) const
{
    for (const Waiting &waiting : m_waiting) {
        if (waiting.exit.visitorId == visitorId)
            return waiting.exit.pressedAt;
    }
    return std::nullopt;
}

QString Outbox::takeUnavailableNotice()
{
    return std::exchange(m_notice, QString());
}

void Outbox::noteUnavailable()
{
    if (m_told || m_journal.isAvailable() || m_journal.problem().isEmpty())
        return;
    // The notice is stored before the signal, so a slot can take it at once. m_told stays set
    // after it is taken, which keeps it to one per run.
    m_told = true;
    m_notice = unavailableNotice(m_journal.problem());
    emit unavailableNoticeWaiting();
}

void Outbox::begin()
{
    if (m_opening != Opening::NotYet)
        return;
    ActionRunner::run(nullptr,
                      [](QPointer<Outbox> self) -> QCoro::Task<void> {
                          if (self)
                              co_await self->open();
                      }(this),
                      {.name = QStringLiteral("Bitácora de salidas")});
}

void Outbox::resume()
{
    // Set before begin(), because open() reads it at its end to decide whether to deliver.
    m_signedIn = true;
    if (m_opening == Opening::NotYet)
        begin(); // delivering starts once it is open
    else
        startDelivering();
}

void Outbox::drop(qint64 record)
{
    // Matched by record, not by position: settle() may have added to the queue during a wait.
    m_waiting.removeIf([record](const Waiting &waiting) { return waiting.record == record; });
    emit pendingChanged();
}

void Outbox::startDelivering()
{
    if (m_delivering || !m_signedIn || m_waiting.isEmpty())
        return;
    // Raised before deliverAll() is called, whose scope guard lowers it on every way out.
    m_delivering = true;
    ActionRunner::run(nullptr, deliverAll(), {.name = QStringLiteral("Envío de salidas pendientes")});
}

QCoro::Task<void> Outbox::deliverAll()
{
    const QPointer<Outbox> self(this);
    const OnScopeExit done([&self] {
        if (self)
            self->m_delivering = false;
    });
    size_t step = 0;
    while (self && self->m_signedIn && !self->m_waiting.isEmpty()) {
        const std::shared_ptr<Completion> pause = Completion::create();
        // Nothing completes this pause, so it lasts its full time, before the first round too.
        // Steps 0 to 3 wait 5, 10, 30 and 60 seconds; step 7 gives min(7, 3) = 3, again 60.
        co_await pause->wait(kPace[std::min(step, kPace.size() - 1)]);
        if (!self || !self->m_signedIn)
            co_return;
        const bool through = co_await self->deliverRound();
        if (!through)
            ++step;
    }
}

// Works on the head of the queue until none is left. A failed fetch, a doubtful list or an
// unanswered send ends the round with false and leaves that exit at the head for the next one.
QCoro::Task<bool> Outbox::deliverRound()
{
    const QPointer<Outbox> self(this);
    VisitorsListProvider &visitors = SharedObjects::read<VisitorsListProvider>();
    const QPointer<VisitorsListProvider> list(&visitors);
    const QPointer<QWidget> noScreen; // in the background: no wait dialog
    bool sent = false;
    while (self && list && !m_waiting.isEmpty()) {
        // A copy, since drop() removes the queued entry while its name and picture are still
        // needed.
        const Waiting waiting = m_waiting.first();
        const qint64 id = waiting.exit.visitorId;
        // The list first: an exit whose answer was lost may be registered already.
        const ApiResponse fetched = co_await list->getVisitors(noScreen);
        if (!self || !list)
            co_return false;
        // Status 200 alone is not enough: with a list that failed to load, an absent visitor would
        // pass for one already registered.
        if (fetched.statusCode != 200 || !list->listStatus().failure.isEmpty())
            co_return false;
        const QList<Visitor> &inside = *list->allVisitors();
        const bool listed = std::any_of(inside.cbegin(), inside.cend(), [id](const Visitor &v) { return v.id == id; });
        // A list that left bad records out may have left this visitor out: nothing is
        // concluded from it, nor sent, until a whole list comes.
        if (!listed && list->listStatus().skipped > 0)
            co_return false;
        // If 42 waits and a whole list holds only 17 and 58, the exit of 42 is settled without a
        // send.
        if (!listed) {
            qCInfo(lcExit, "Salida de la visita %lld: registrada, vista en la lista", qint64(id));
            drop(waiting.record);
            emit delivered(id, waiting.exit.name);
            co_await m_journal.setState(waiting.record, ExitJournal::State::RegisteredSeenInList);
            continue;
        }
        const ApiResponse response = co_await sendExit(id, waiting.exit.picture);
        if (!self)
            co_return false;
        const ExitOutcome outcome = ExitOutcome::of(response);
        qCInfo(lcExit, "Salida de la visita %lld (reenvío): %s", qint64(id), qUtf8Printable(outcome.audit()));
        const ExitJournal::State state = stateAfter(outcome);
        // Asks for a last fetch after the loop; between exits, the next pass fetches the list
        // anyway.
        sent |= outcome.registered();
        if (state != ExitJournal::State::Pending) {
            drop(waiting.record);
            if (outcome.registered())
                emit delivered(id, waiting.exit.name);
            else
                emit refused(id, waiting.exit.name, outcome.status);
        }
        note(waiting.record, response, state);
        // The exits behind this one are not tried, which keeps the order and spares a site that is
        // not answering.
        if (state == ExitJournal::State::Pending)
            co_return false;
    }
    // The last exit sent leaves the list the guard sees.
    if (sent && self && list)
        co_await list->getVisitors(noScreen);
    co_return true;
}
