#include "exits.h"

#include "plate_watch.h"
#include "shared_objects.h"
#include "snapshot.h"
#include "visitors_list_provider.h"

#include "plates/plate_matcher.h"

#include "config/deployment_settings.h"
#include "net/client_request.h"
#include "util/background.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/log.h"
#include "util/on_scope_exit.h"
#include "util/replace_file.h"
#include "widgets/action_runner.h"
#include "widgets/page_stack.h"
#include "widgets/utils.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMetaMethod>
#include <QtConcurrent>

#include <algorithm>

namespace {

const QString kPictureName = QStringLiteral("temp_img.jpg");
// The thumbnail kept with a record: what the list of exits shows.
constexpr int kThumbnailWidth = 160;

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

// A picture's bytes decoded, at most `width` wide when asked (a JPEG is then decoded at that
// size, not decoded whole and scaled).
QImage decode(const QByteArray &bytes, std::optional<int> width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (width) {
        const QSize size = reader.size();
        if (size.isValid() && size.width() > *width)
            reader.setScaledSize(QSize(*width, std::max(1, size.height() * *width / size.width())));
    }
    return reader.read();
}

QByteArray thumbnailOf(const QByteArray &picture)
{
    const QImage small = decode(picture, kThumbnailWidth);
    if (small.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    return writer.write(small) ? bytes : QByteArray();
}

} // namespace

// One exit, as this booth knows it, from the press to its end.
struct Exits::Entry
{
    ExitJournal::Exit exit; // with its picture, while it may be needed
    ExitJournal::State state = ExitJournal::State::Pending;
    int refusedStatus = 0;
    QList<ExitJournal::Attempt> attempts;
    // Its record: the id in the journal of that generation, once the first write ended well.
    std::optional<qint64> record;
    int generation = 0;
    std::shared_ptr<Completion> written = Completion::create(); // the first write has ended
    // Its tries while it waits.
    int tries = 0;
    Clock::TimePoint nextTry;

    ExitJournal::Record asRecord() const
    {
        ExitJournal::Record r;
        r.id = record.value_or(0);
        r.exit = exit;
        r.state = state;
        r.refusedStatus = refusedStatus;
        r.attempts = attempts;
        r.hasPicture = !exit.picture.isEmpty();
        return r;
    }
};

QString Exits::words(const Tell &tell)
{
    switch (tell.what) {
    case Told::Registered:
        return QStringLiteral("Salida registrada: %1").arg(tell.name);
    case Told::RegisteredNoPicture:
        return QStringLiteral("Salida registrada sin imagen de la cámara: %1").arg(tell.name);
    case Told::SeenInList:
        return QStringLiteral("Salida registrada: %1. El servidor ya no la tiene en la lista de visitantes.").arg(tell.name);
    case Told::Kept:
        return QStringLiteral("Salida guardada en la caseta: %1. El servidor no responde; se enviará sola en cuanto "
                              "responda.")
            .arg(tell.name);
    case Told::Delivered:
        return QStringLiteral("Salida guardada en la caseta, ya registrada: %1").arg(tell.name);
    case Told::Refused:
        return QStringLiteral("La salida no se registró: el servidor respondió con el código %1. Inténtelo de nuevo.")
            .arg(tell.status);
    case Told::KeptRefused:
        return QStringLiteral("La salida guardada de %1 no se registró: el servidor respondió con el código %2. "
                              "Regístrela de nuevo.")
            .arg(tell.name)
            .arg(tell.status);
    case Told::NotConfirmed:
        return ExitOutcome{ExitOutcome::Kind::Unknown, 0}.message();
    case Told::NotSent:
        return ExitOutcome{ExitOutcome::Kind::NotSent, 0}.message();
    case Told::JournalUnavailable:
        return QStringLiteral("La bitácora de salidas no está disponible: %1. Las salidas se envían sin respaldo local.")
            .arg(tell.detail);
    case Told::UnlistedKept:
        return QStringLiteral("Salida sin lista guardada en la caseta: %1").arg(tell.name);
    case Told::UnlistedNotKept:
        return QStringLiteral("La salida sin lista no se guardó: la bitácora de salidas no está disponible (%1).")
            .arg(tell.detail);
    case Told::JournalBehind:
        return QStringLiteral("La bitácora de salidas no está al día: el disco tarda en escribir. Las salidas se envían "
                              "igual y se anotan en cuanto responda.");
    }
    return {};
}

bool Exits::isDialog(Told what)
{
    switch (what) {
    case Told::Refused:
    case Told::KeptRefused:
    case Told::NotConfirmed:
    case Told::NotSent:
    case Told::UnlistedNotKept:
        return true;
    default:
        return false;
    }
}

Exits::Exits()
    : m_journal(&ExitJournal::instance())
    , m_roundTimer(Clock::current().createTimer())
    , m_opened(Completion::create())
{
    connect(m_roundTimer.get(), &ClockTimer::timeout, this, [this] { runInBackground(round(), "Envío de salidas pendientes"); });
    // Sending waits for the session, and starts with it.
    connect(&ClientRequest::instance(), &ClientRequest::sessionChanged, this, [this] { schedule(); });
}

VisitorsListProvider &Exits::visitors()
{
    if (m_visitors)
        return *m_visitors;
    m_visitors = &SharedObjects::read<VisitorsListProvider>();
    // A refusal is shown on its visitor's row for as long as the list holds them (or until
    // the guard presses the exit again).
    connect(m_visitors, &VisitorsListProvider::listTaken, this, [this] {
        if (m_refused.isEmpty())
            return;
        QSet<qint64> listed;
        for (const Visitor &visitor : *m_visitors->allVisitors())
            listed.insert(visitor.id);
        const qsizetype before = m_refused.size();
        m_refused.removeIf([&listed](QHash<qint64, int>::iterator refused) { return !listed.contains(refused.key()); });
        if (m_refused.size() != before)
            notifyListeners();
    });
    return *m_visitors;
}

Exits::~Exits()
{
    // Whoever waits for the opening ends there, with nothing opened.
    m_opened->complete();
}

QString Exits::exitPicturePath()
{
    return QDir::tempPath() + QLatin1Char('/') + kPictureName;
}

void Exits::begin()
{
    if (!m_openStarted)
        runInBackground(opening(), "Bitácora de salidas");
}

QCoro::Task<bool> Exits::open()
{
    const QPointer<Exits> self(this);
    if (!m_openStarted)
        co_await opening();
    else {
        const std::shared_ptr<Completion> opened = m_opened;
        co_await opened->wait(std::chrono::milliseconds(-1));
    }
    co_return self && m_journal && m_journal->isAvailable();
}

QCoro::Task<void> Exits::opening()
{
    m_openStarted = true;
    const std::shared_ptr<Completion> opened = m_opened;
    const OnScopeExit done([opened] { opened->complete(); });
    co_await reopen();
}

QCoro::Task<void> Exits::load()
{
    const QPointer<Exits> self(this);
    co_await purge();
    if (!self || !m_journal)
        co_return;
    const QList<ExitJournal::Record> pending = co_await m_journal->pending();
    // Read whole, or read again at the next open.
    if (!self || !m_journal || !m_journal->isAvailable())
        co_return;
    m_loaded = true;
    const Clock::TimePoint now = Clock::current().now();
    int taken = 0;
    for (const ExitJournal::Record &record : pending) {
        auto entry = std::make_shared<Entry>();
        entry->exit = record.exit;
        entry->attempts = record.attempts;
        entry->record = record.id;
        entry->generation = m_journal->generation();
        entry->written->complete();
        entry->nextTry = now + kPace[0];
        m_waiting.insert(m_waiting.begin() + taken++, std::move(entry)); // a former run's are the oldest
    }
    if (taken > 0)
        qCInfo(lcExit, "%d salida(s) pendiente(s) de envío en la bitácora", taken);
    m_purgeTimer = Clock::current().createTimer();
    connect(m_purgeTimer.get(), &ClockTimer::timeout, this, [this] {
        runInBackground(purge(), "Limpieza de la bitácora de salidas");
        m_purgeTimer->start(kPurgeEvery);
    });
    m_purgeTimer->start(kPurgeEvery);
    notifyListeners();
    schedule();
}

QCoro::Task<void> Exits::purge()
{
    const QPointer<ExitJournal> journal = m_journal;
    if (!journal)
        co_return;
    const int days = DeploymentSettings::instance().journalDays();
    const int listHours = DeploymentSettings::instance().offlineListHours();
    // (No temporary inside a co_await expression: GCC 12 destroys those twice.)
    const QDateTime now = Clock::current().currentDateTime();
    const std::optional<ExitJournal::Purged> purged = co_await journal->purge(days, listHours, now);
    if (!purged || purged->count == 0)
        co_return;
    qCInfo(lcExit, "Bitácora de salidas: %d salida(s) de hace más de %d días borrada(s), del %s al %s, con sus imágenes",
           purged->count, days, qUtf8Printable(purged->oldest.toString(Qt::ISODate)),
           qUtf8Printable(purged->newest.toString(Qt::ISODate)));
}

QCoro::Task<bool> Exits::reopen()
{
    const QPointer<Exits> self(this);
    if (!m_journal)
        co_return false;
    if (m_journal->isAvailable() && m_loaded)
        co_return true;
    if (!m_journal->isAvailable()) {
        const bool available = co_await m_journal->open();
        if (!self || !m_journal)
            co_return false;
        if (!available) {
            tellJournalUnavailable();
            co_return false;
        }
        if (m_loaded)
            qCInfo(lcExit, "Bitácora de salidas disponible de nuevo: %s", qUtf8Printable(m_journal->path()));
        m_journalTold = false; // a later failure is another episode, told again
    }
    // What waits from a former run, once the journal first opens (at start, or later when it
    // could not be opened then); then what this run holds that the journal does not.
    if (!m_loaded) {
        co_await load();
        if (!self || !m_journal)
            co_return false;
    }
    co_await restoreRecords();
    co_return self && m_journal && m_journal->isAvailable();
}

QCoro::Task<void> Exits::restoreRecords()
{
    const QPointer<Exits> self(this);
    // The waiting exits and those whose record the journal did not take, into the journal
    // now open: a new file holds none of them, the same file some.
    std::vector<EntryPtr> missing;
    for (const EntryPtr &entry : m_waiting) {
        if (entry->written->isComplete() && (!entry->record || entry->generation != m_journal->generation()))
            missing.push_back(entry);
    }
    missing.insert(missing.end(), m_unrecorded.begin(), m_unrecorded.end());
    for (const EntryPtr &entry : missing) {
        if (!self || !m_journal || !m_journal->isAvailable())
            co_return;
        const int generation = m_journal->generation();
        const ExitJournal::Record record = entry->asRecord();
        const std::optional<qint64> id = co_await m_journal->restore(record);
        if (!self || !id)
            co_return;
        entry->record = id;
        entry->generation = generation;
        std::erase(m_unrecorded, entry);
    }
    if (!missing.empty())
        qCInfo(lcExit, "Bitácora de salidas: %d salida(s) escrita(s) de nuevo", int(missing.size()));
}

void Exits::tellJournalUnavailable()
{
    if (m_journalTold || !m_journal || m_journal->isAvailable() || m_journal->problem().isEmpty())
        return;
    m_journalTold = true;
    tell({.what = Told::JournalUnavailable, .detail = m_journal->problem()});
}

void Exits::tell(const Tell &what, const QPointer<QWidget> &context)
{
    // The guard's own press hears its dialog over the row pressed; everything else goes to
    // whoever shows the main screen.
    if (isDialog(what.what) && isMounted(context)) {
        Utils::instance().showErrorDialog(context, words(what));
        return;
    }
    // Nobody shows the main screen yet (the journal opens at the start): it is told once
    // someone does.
    if (!isSignalConnected(QMetaMethod::fromSignal(&Exits::told))) {
        m_untold.append(what);
        return;
    }
    emit told(what);
}

QList<Exits::Tell> Exits::takeUntold()
{
    return std::exchange(m_untold, {});
}

QCoro::Task<void> Exits::writeRecord(EntryPtr entry)
{
    const QPointer<Exits> self(this);
    const std::shared_ptr<Completion> written = entry->written;
    const OnScopeExit done([written] { written->complete(); });
    if (!m_journal)
        co_return;
    if (!m_journal->isAvailable()) {
        const bool available = co_await reopen();
        if (!self || !available)
            co_return;
    }
    int generation = m_journal->generation();
    std::optional<qint64> id = co_await m_journal->add(entry->exit, entry->state);
    if (!self || !m_journal)
        co_return;
    if (!id && m_journal->wasLost()) {
        // The file went under the program: a new journal takes what waits, and this one.
        tellJournalUnavailable();
        if (co_await reopen() && self && m_journal) {
            generation = m_journal->generation();
            id = co_await m_journal->add(entry->exit, entry->state);
        }
        if (!self || !m_journal)
            co_return;
    }
    if (!id) {
        tellJournalUnavailable();
        co_return;
    }
    entry->record = id;
    entry->generation = generation;
    if (!entry->exit.picture.isEmpty())
        runInBackground(writeThumbnail(entry), "Miniatura de la salida");
}

QCoro::Task<void> Exits::writeThumbnail(EntryPtr entry)
{
    const QPointer<ExitJournal> journal = m_journal;
    const QByteArray picture = entry->exit.picture;
    QFuture<QByteArray> making = QtConcurrent::run(thumbnailOf, picture);
    const QByteArray thumbnail = co_await making;
    if (thumbnail.isEmpty() || !journal || !entry->record || entry->generation != journal->generation())
        co_return;
    co_await journal->setThumbnail(*entry->record, thumbnail);
}

QCoro::Task<void> Exits::writeOutcome(EntryPtr entry, std::optional<ExitJournal::Attempt> attempt, ExitJournal::State state)
{
    const QPointer<Exits> self(this);
    // After its record: the attempt belongs to it.
    const std::shared_ptr<Completion> written = entry->written;
    co_await written->wait(std::chrono::milliseconds(-1));
    if (!self || !m_journal)
        co_return;
    const bool recorded = entry->record && entry->generation == m_journal->generation() && m_journal->isAvailable();
    bool noted = false;
    if (recorded && attempt)
        noted = co_await m_journal->addAttempt(*entry->record, *attempt, state);
    else if (recorded)
        noted = co_await m_journal->setState(*entry->record, state);
    if (!self)
        co_return;
    if (noted)
        co_return;
    tellJournalUnavailable();
    // Written whole once a journal opens again; one that waits is written with the waiting.
    if (state != ExitJournal::State::Pending && std::find(m_unrecorded.begin(), m_unrecorded.end(), entry) == m_unrecorded.end())
        m_unrecorded.push_back(entry);
}

void Exits::note(const EntryPtr &entry, const ApiResponse *response, ExitJournal::State state)
{
    std::optional<ExitJournal::Attempt> attempt;
    if (response) {
        attempt = ExitJournal::Attempt{Clock::current().currentDateTime(), deliveryName(*response),
                                       response->delivery == ApiResponse::Delivery::Answered ? response->statusCode : 0};
        entry->attempts.append(*attempt);
    }
    entry->state = state;
    entry->refusedStatus = state == ExitJournal::State::Refused && attempt ? attempt->status : 0;
    runInBackground(writeOutcome(entry, attempt, state), "Bitácora de salidas");
}

Exits::EntryPtr Exits::entryFor(qint64 visitorId) const
{
    auto entry = std::make_shared<Entry>();
    // The visitor as the guard saw them: what the journal keeps of the exit.
    ExitJournal::Exit &exit = entry->exit;
    exit.visitorId = visitorId;
    exit.booth = DeploymentSettings::instance().boothName();
    exit.pressedAt = Clock::current().currentDateTime();
    exit.plateRead = PlateWatch::instance().plateInView();
    for (const Visitor &visitor : *const_cast<Exits *>(this)->visitors().allVisitors()) {
        if (visitor.id == visitorId) {
            exit.name = visitor.name;
            exit.plate = visitor.plate;
            exit.destination = visitor.visitTo;
            break;
        }
    }
    return entry;
}

QCoro::Task<Snapshot> Exits::pictureForAnExit()
{
    const Snapshot snapshot = co_await takeSnapshot();
    if (snapshot.result == Snapshot::Result::NoSettings)
        throw OperatorError(QStringLiteral("No se pudieron leer los ajustes del sitio, así que la salida no se registró. %1")
                                .arg(snapshot.settingsError));
    co_return snapshot;
}

QCoro::Task<bool> Exits::recordInTime(EntryPtr entry)
{
    const QPointer<Exits> self(this);
    // On disk before it leaves; a disk that stalls holds it back a moment, never longer.
    runInBackground(writeRecord(entry), "Bitácora de salidas");
    const std::shared_ptr<Completion> written = entry->written;
    const bool inTime = co_await written->wait(kRecordLimit);
    if (!self)
        co_return false;
    if (inTime) {
        m_behindTold = false;
    } else {
        qCWarning(lcExit, "Bitácora de salidas: el registro de la salida de la visita %lld tarda más de %lld ms; la "
                          "salida sigue sin esperarlo",
                  qint64(entry->exit.visitorId), qint64(kRecordLimit.count()));
        if (!m_behindTold) {
            m_behindTold = true;
            tell({.what = Told::JournalBehind});
        }
    }
    co_return inTime;
}

QCoro::Task<ApiResponse> Exits::registerExit(QPointer<QWidget> context, qint64 visitorId)
{
    const QPointer<Exits> self(this);
    QElapsedTimer took;
    took.start();
    if (m_refused.remove(visitorId) > 0)
        notifyListeners();
    EntryPtr entry = entryFor(visitorId);
    ApiResponse response;
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Registrando salida..."));
        const Snapshot snapshot = co_await pictureForAnExit();
        if (!self)
            co_return response;
        if (snapshot.taken())
            entry->exit.picture = snapshot.picture;
        co_await recordInTime(entry);
        if (!self)
            co_return response;
        response = co_await sendExit(visitorId, entry->exit.picture);
    }
    if (self) {
        QCoro::Task<void> settling = settle(context, entry, response, took);
        co_await std::move(settling);
    }
    co_return response;
}

QCoro::Task<void> Exits::settle(QPointer<QWidget> context, EntryPtr entry, ApiResponse response, QElapsedTimer took)
{
    const QPointer<Exits> self(this);
    const qint64 visitorId = entry->exit.visitorId;
    const ExitJournal::Exit &exit = entry->exit;
    const bool withPicture = !exit.picture.isEmpty();
    const ExitOutcome outcome = ExitOutcome::of(response);
    // The audit line of every exit sent, whatever came of it.
    const QString picture =
        withPicture ? QStringLiteral("imagen de %1 bytes").arg(exit.picture.size()) : QStringLiteral("sin imagen");
    // The booth closes it: a site's logs from several exits gathered in one place still say
    // where each car left.
    qCInfo(lcExit, "Salida de la visita %lld: %s, %s, %lld ms, caseta %s", qint64(visitorId),
           qUtf8Printable(outcome.audit()), qUtf8Printable(picture), qint64(took.elapsed()), qUtf8Printable(exit.booth));
    if (outcome.registered()) {
        note(entry, &response, ExitJournal::State::Registered);
        tell({.what = withPicture ? Told::Registered : Told::RegisteredNoPicture, .visitorId = visitorId, .name = exit.name});
        co_return;
    }
    qCWarning(lcExit, "%s", qUtf8Printable(outcome.warning(visitorId)));
    if (outcome.kind == ExitOutcome::Kind::Refused) {
        // The site may have taken it before it said no: a request sent again on a dropped
        // connection, answered by a site that has the first.
        const bool gone = co_await goneFromAFreshList(visitorId);
        if (!self)
            co_return;
        if (gone) {
            qCInfo(lcExit, "Salida de la visita %lld: registrada, vista en la lista", qint64(visitorId));
            note(entry, &response, ExitJournal::State::RegisteredSeenInList);
            tell({.what = Told::SeenInList, .visitorId = visitorId, .name = exit.name});
            co_return;
        }
        note(entry, &response, ExitJournal::State::Refused);
        markRefused(visitorId, outcome.status);
        tell({.what = Told::Refused, .visitorId = visitorId, .name = exit.name, .status = outcome.status}, context);
        co_return;
    }
    // Nothing came back. Kept at the booth when its record is there, or on its way to the
    // disk: it goes again by itself.
    const bool kept = entry->record.has_value() || !entry->written->isComplete();
    note(entry, &response, ExitJournal::State::Pending);
    if (kept) {
        wait(entry);
        writePictureCopy(entry);
        tell({.what = Told::Kept, .visitorId = visitorId, .name = exit.name});
        co_return;
    }
    // A guard who sees nothing believes the exit was recorded and lets the visitor go:
    // every exit the site did not confirm is said so. An exit sent without an answer may
    // well be registered: the guard is told to look before sending it again, and the list
    // comes again as soon as the server answers.
    if (outcome.kind == ExitOutcome::Kind::Unknown)
        runInBackground(refreshOnceTheServerAnswers(), "Lista tras una salida sin confirmar");
    tell({.what = outcome.kind == ExitOutcome::Kind::Unknown ? Told::NotConfirmed : Told::NotSent, .visitorId = visitorId,
          .name = exit.name},
         context);
}

QCoro::Task<void> Exits::registerWithoutList(QPointer<QWidget> context, QString plate, QString description,
                                             QString destination)
{
    const QPointer<Exits> self(this);
    auto entry = std::make_shared<Entry>();
    entry->state = ExitJournal::State::WithoutList;
    ExitJournal::Exit &exit = entry->exit;
    exit.plate = plate.trimmed().toUpper();
    exit.name = description.trimmed();
    exit.destination = destination.trimmed();
    exit.booth = DeploymentSettings::instance().boothName();
    exit.pressedAt = Clock::current().currentDateTime();
    exit.plateRead = PlateWatch::instance().plateInView();
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Registrando salida..."));
        const Snapshot snapshot = co_await pictureForAnExit();
        if (!self)
            co_return;
        if (snapshot.taken())
            exit.picture = snapshot.picture;
        co_await recordInTime(entry);
        if (!self)
            co_return;
    }
    // Nothing goes to the site: it has no exit without a visitor. It is the booth's record,
    // and the record is all there is of it: kept, or the guard is told it could not be.
    const bool kept = entry->record.has_value() || !entry->written->isComplete();
    qCInfo(lcExit, "Salida sin lista: %s, %s, caseta %s", kept ? "guardada en la bitácora" : "no guardada",
           exit.picture.isEmpty() ? "sin imagen" : qUtf8Printable(QStringLiteral("imagen de %1 bytes").arg(exit.picture.size())),
           qUtf8Printable(exit.booth));
    if (!kept) {
        tell({.what = Told::UnlistedNotKept, .detail = m_journal ? m_journal->problem() : QString()}, context);
        co_return;
    }
    notifyListeners();
    tell({.what = Told::UnlistedKept, .name = exit.plate.isEmpty() ? exit.name : exit.plate});
}

std::optional<Visitor> Exits::visitorFor(const ExitJournal::Record &record)
{
    if (record.state != ExitJournal::State::WithoutList || record.linkedTo != 0 || record.exit.plate.isEmpty())
        return std::nullopt;
    if (record.exit.pressedAt < Clock::current().currentDateTime().addSecs(-std::chrono::seconds(kUnlistedMatchFor).count()))
        return std::nullopt;
    // A list fetched, not the one kept for a start without the server.
    const VisitorsListProvider::ListStatus &status = visitors().listStatus();
    if (status.kept || !status.listTime.isValid())
        return std::nullopt;
    QList<PlateMatcher::Candidate> inside;
    for (const Visitor &visitor : *visitors().allVisitors())
        inside.append({visitor.id, visitor.plate});
    const PlateMatcher::Result match = PlateMatcher::match(record.exit.plate, inside);
    if (match.verdict != PlateMatcher::Verdict::Match)
        return std::nullopt;
    for (const Visitor &visitor : *visitors().allVisitors()) {
        if (visitor.id == match.visitorId)
            return visitor;
    }
    return std::nullopt;
}

QCoro::Task<ApiResponse> Exits::registerForUnlisted(QPointer<QWidget> context, ExitJournal::Record unlisted, qint64 visitorId)
{
    const QPointer<Exits> self(this);
    QElapsedTimer took;
    took.start();
    if (m_refused.remove(visitorId) > 0)
        notifyListeners();
    EntryPtr entry = entryFor(visitorId);
    // The car at the gate then, as its record shows it: its picture and its time, not now's.
    entry->exit.plateRead = unlisted.exit.plateRead;
    ApiResponse response;
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Registrando salida..."));
        if (unlisted.id != 0 && m_journal) {
            const std::optional<QByteArray> picture = co_await m_journal->picture(unlisted.id);
            if (!self)
                co_return response;
            entry->exit.picture = picture.value_or(QByteArray());
        } else {
            entry->exit.picture = unlisted.exit.picture;
        }
        co_await recordInTime(entry);
        if (!self)
            co_return response;
        response = co_await sendExit(visitorId, entry->exit.picture);
    }
    if (!self)
        co_return response;
    // The car's record names the exit registered for it, once that exit's record is there.
    runInBackground(
        [](QPointer<Exits> exits, EntryPtr entry, qint64 unlistedId) -> QCoro::Task<void> {
            const std::shared_ptr<Completion> written = entry->written;
            co_await written->wait(std::chrono::milliseconds(-1));
            if (exits && exits->m_journal && entry->record && unlistedId != 0)
                co_await exits->m_journal->setLinked(unlistedId, *entry->record);
            if (exits)
                exits->notifyListeners();
        }(this, entry, unlisted.id),
        "Bitácora de salidas");
    QCoro::Task<void> settling = settle(context, entry, response, took);
    co_await std::move(settling);
    co_return response;
}

QCoro::Task<bool> Exits::goneFromAFreshList(qint64 visitorId)
{
    const VisitorsListProvider::FreshList fresh = co_await visitors().freshList();
    co_return fresh.showsGone(visitorId);
}

void Exits::markRefused(qint64 visitorId, int status)
{
    m_refused.insert(visitorId, status);
    notifyListeners();
}

std::optional<QDateTime> Exits::pendingSince(qint64 visitorId) const
{
    for (const EntryPtr &entry : m_waiting) {
        if (entry->exit.visitorId == visitorId)
            return entry->exit.pressedAt;
    }
    return std::nullopt;
}

std::optional<int> Exits::refusedStatus(qint64 visitorId) const
{
    const auto found = m_refused.constFind(visitorId);
    if (found == m_refused.cend())
        return std::nullopt;
    return *found;
}

void Exits::wait(EntryPtr entry)
{
    entry->tries = 0;
    entry->nextTry = Clock::current().now() + kPace[0];
    m_refused.remove(entry->exit.visitorId);
    m_waiting.push_back(std::move(entry));
    notifyListeners();
    schedule();
}

void Exits::drop(const EntryPtr &entry)
{
    std::erase(m_waiting, entry);
    removePictureCopy(entry);
    // Its picture is on disk with its record, and no longer needed here.
    notifyListeners();
}

void Exits::later(const EntryPtr &entry)
{
    ++entry->tries;
    entry->nextTry = Clock::current().now() + kPace[std::min(size_t(entry->tries), kPace.size() - 1)];
}

void Exits::schedule()
{
    if (m_delivering)
        return; // the round under way schedules the next when it ends
    if (m_waiting.empty() || !ClientRequest::instance().isSignedIn()) {
        m_roundTimer->stop();
        return;
    }
    const auto next = std::min_element(m_waiting.begin(), m_waiting.end(),
                                       [](const EntryPtr &a, const EntryPtr &b) { return a->nextTry < b->nextTry; });
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>((*next)->nextTry - Clock::current().now());
    m_roundTimer->start(std::max(wait, std::chrono::milliseconds(0)));
}

QCoro::Task<void> Exits::round()
{
    if (m_delivering)
        co_return;
    const QPointer<Exits> self(this);
    m_delivering = true;
    const OnScopeExit done([&self] {
        if (!self)
            return;
        self->m_delivering = false;
        self->schedule();
    });
    if (!ClientRequest::instance().isSignedIn())
        co_return;
    // A journal that failed is tried again: what waits is written to it.
    if (m_journal && !m_journal->isAvailable()) {
        co_await reopen();
        if (!self)
            co_return;
    }
    const Clock::TimePoint now = Clock::current().now();
    std::vector<EntryPtr> due;
    for (const EntryPtr &entry : m_waiting) {
        if (entry->nextTry <= now)
            due.push_back(entry);
    }
    if (due.empty())
        co_return;
    // The list first: an exit whose answer was lost may be registered already.
    const VisitorsListProvider::FreshList fresh = co_await visitors().freshList();
    if (!self)
        co_return;
    if (!fresh.ok) {
        for (const EntryPtr &entry : due)
            later(entry);
        co_return;
    }
    bool sent = false;
    for (const EntryPtr &entry : due) {
        if (!self || !ClientRequest::instance().isSignedIn())
            co_return;
        if (std::find(m_waiting.begin(), m_waiting.end(), entry) == m_waiting.end())
            continue; // settled meanwhile
        const qint64 id = entry->exit.visitorId;
        if (fresh.showsGone(id)) {
            qCInfo(lcExit, "Salida de la visita %lld: registrada, vista en la lista", qint64(id));
            note(entry, nullptr, ExitJournal::State::RegisteredSeenInList);
            drop(entry);
            tell({.what = Told::Delivered, .visitorId = id, .name = entry->exit.name});
            continue;
        }
        if (!fresh.holds(id)) {
            // A record without an id was left out: it may be this visitor's. Nothing is
            // concluded, and the exit keeps its place until a whole list comes.
            later(entry);
            continue;
        }
        const ApiResponse response = co_await sendExit(id, entry->exit.picture);
        if (!self)
            co_return;
        const ExitOutcome outcome = ExitOutcome::of(response);
        // A record from before booths were named is this booth's.
        const QString booth = entry->exit.booth.isEmpty() ? DeploymentSettings::instance().boothName() : entry->exit.booth;
        qCInfo(lcExit, "Salida de la visita %lld (reenvío): %s, caseta %s", qint64(id), qUtf8Printable(outcome.audit()),
               qUtf8Printable(booth));
        if (outcome.registered()) {
            note(entry, &response, ExitJournal::State::Registered);
            drop(entry);
            sent = true;
            tell({.what = Told::Delivered, .visitorId = id, .name = entry->exit.name});
        } else if (outcome.kind == ExitOutcome::Kind::Refused) {
            const bool gone = co_await goneFromAFreshList(id);
            if (!self)
                co_return;
            if (gone) {
                qCInfo(lcExit, "Salida de la visita %lld: registrada, vista en la lista", qint64(id));
                note(entry, &response, ExitJournal::State::RegisteredSeenInList);
                drop(entry);
                tell({.what = Told::Delivered, .visitorId = id, .name = entry->exit.name});
            } else {
                note(entry, &response, ExitJournal::State::Refused);
                drop(entry);
                markRefused(id, outcome.status);
                tell({.what = Told::KeptRefused, .visitorId = id, .name = entry->exit.name, .status = outcome.status});
            }
        } else {
            // Still no answer: it keeps its place and goes on at its pace; the others go now.
            note(entry, &response, ExitJournal::State::Pending);
            later(entry);
        }
    }
    // The last exit sent leaves the list the guard sees.
    if (sent && self)
        co_await visitors().freshList();
}

QCoro::Task<void> Exits::refreshOnceTheServerAnswers()
{
    if (m_refreshing)
        co_return;
    const QPointer<Exits> self(this);
    m_refreshing = true;
    const OnScopeExit done([&self] {
        if (self)
            self->m_refreshing = false;
    });
    // Bounded: the guard's own refresh (F1) goes on working meanwhile and after.
    for (int tries = 0; tries < kRefreshTries && self; ++tries) {
        const VisitorsListProvider::FreshList fresh = co_await visitors().freshList();
        if (!self || fresh.ok)
            break;
        co_await Clock::sleep(kRefreshPause);
    }
}

void Exits::writePictureCopy(const EntryPtr &entry)
{
    if (entry->exit.picture.isEmpty())
        return;
    // A convenience copy of the picture of the exit that waits; it goes on without it.
    if (!replaceFile(exitPicturePath(), entry->exit.picture))
        qCWarning(lcExit, "No se pudo guardar la imagen de la salida en el directorio temporal.");
    else
        m_pictureCopyOf = entry;
}

void Exits::removePictureCopy(const EntryPtr &entry)
{
    // Only its own: a later exit's copy stays.
    if (m_pictureCopyOf.lock() != entry)
        return;
    m_pictureCopyOf.reset();
    QFile::remove(exitPicturePath());
}

QCoro::Task<Exits::History> Exits::since(QDateTime from)
{
    const QPointer<Exits> self(this);
    History history;
    co_await open();
    if (!self || !m_journal)
        co_return history;
    const bool available = co_await reopen();
    if (!self || !m_journal)
        co_return history;
    if (available)
        history.records = co_await m_journal->since(from);
    if (!self || !m_journal)
        co_return history;
    if (!m_journal->isAvailable())
        history.problem = m_journal->problem();
    // What the journal does not hold (it could not take it) is shown from memory.
    QList<ExitJournal::Record> unrecorded;
    const auto fromMemory = [&unrecorded](const EntryPtr &entry) {
        ExitJournal::Record record = entry->asRecord();
        record.id = 0; // not a record of this journal: its picture is the one in memory
        unrecorded << record;
    };
    for (const EntryPtr &entry : m_waiting) {
        if (!entry->record || entry->generation != m_journal->generation() || !m_journal->isAvailable())
            fromMemory(entry);
    }
    for (const EntryPtr &entry : m_unrecorded) {
        if (entry->exit.pressedAt >= from)
            fromMemory(entry);
    }
    if (!m_journal->isAvailable()) {
        history.records = unrecorded;
    } else {
        // Waiting ones first, as the journal gives them.
        int at = 0;
        while (at < history.records.size() && history.records[at].state == ExitJournal::State::Pending)
            ++at;
        for (const ExitJournal::Record &record : std::as_const(unrecorded))
            history.records.insert(record.state == ExitJournal::State::Pending ? at++ : history.records.size(), record);
    }
    co_return history;
}

QCoro::Task<QImage> Exits::picture(ExitJournal::Record record, std::optional<int> width)
{
    const QPointer<ExitJournal> journal = m_journal;
    QByteArray bytes;
    if (width && !record.thumbnail.isEmpty())
        bytes = record.thumbnail;
    else if (!record.exit.picture.isEmpty())
        bytes = record.exit.picture;
    else if (record.hasPicture && record.id != 0 && journal) {
        const std::optional<QByteArray> stored = co_await journal->picture(record.id);
        bytes = stored.value_or(QByteArray());
    }
    if (bytes.isEmpty())
        co_return QImage();
    QFuture<QImage> decoding = QtConcurrent::run(decode, bytes, width);
    co_return co_await decoding;
}
