#include "visitors_list_provider.h"

#include "config/deployment_settings.h"
#include "journal/exit_journal.h"
#include "util/background.h"
#include "util/completion.h"
#include "util/on_scope_exit.h"
#include "widgets/picture_service.h"
#include "widgets/utils.h"
#include "net/client_request.h"
#include "util/clock.h"
#include "util/free_off_thread.h"
#include "util/log.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace {

// Lists longer than this are turned into records on a worker thread.
constexpr size_t kPrepareOffThread = 2000;

} // namespace

VisitorsListProvider::VisitorsListProvider()
    : m_visitors(std::make_shared<const QList<Visitor>>())
    , m_allVisitors(m_visitors)
    , m_index(std::make_shared<const std::vector<SearchText>>())
{
}

VisitorsListProvider::SearchIndex VisitorsListProvider::buildIndex(const QList<Visitor> &visitors)
{
    std::vector<SearchText> index;
    index.reserve(size_t(visitors.size()));
    for (const Visitor &v : visitors)
        index.push_back({v.name.toLower(), v.visitTo.toLower(), v.visitReason.toLower(),
                         QString(v.plate).remove(QLatin1Char('-')).toLower()});
    return makeSharedFreedOffThread(std::move(index), qsizetype(kPrepareOffThread));
}

QCoro::Task<ApiResponse> VisitorsListProvider::getVisitors(QPointer<QWidget> context)
{
    // The program's provider lives as long as the program; one made for a while (a test)
    // may go while a fetch waits, and the fetch then ends there.
    const QPointer<VisitorsListProvider> self(this);
    ApiResponse response;
    {
        // Only this fetch's own dialog closes, and it always does, once the reply is in.
        const WaitDialogHandle wait =
            Utils::instance().showWaitDialog(context, QStringLiteral("Obteniendo visitas..."));
        response = co_await ClientRequest::instance().get(QStringLiteral("vst2"));
    }
    if (!self)
        co_return response;
    if (response.statusCode != 200) {
        self->setFailure(fetchFailureReason(response));
        co_return response;
    }

    // The new list is built aside and taken in one step: a reply that is no list leaves what
    // the guard sees exactly as it was. A record that is not a good visitor is left out and
    // the rest taken, so that one bad record never hides everyone who came in since. A long
    // list is built on a worker thread, so that the window keeps answering; the reply stays
    // in this frame until then.
    const ApiResponse::Json *json = response.json();
    // (No temporary inside a co_await expression: GCC 12 destroys those twice.)
    Fetched fetched;
    if (json && json->size() > kPrepareOffThread) {
        QFuture<Fetched> preparing = QtConcurrent::run(prepare, json);
        fetched = co_await preparing;
        if (!self)
            co_return response;
    } else {
        fetched = prepare(json);
    }
    if (!fetched.error.empty()) {
        qCWarning(lcNet, "Lista de visitas descartada: %s", fetched.error.c_str());
        setFailure(QStringLiteral("el servidor envió una lista no válida"));
        co_return response;
    }
    // The server answers again: pictures that failed are worth asking for at once, as the
    // rows show them again.
    PictureService::instance().forgetFailures();
    for (const QString &skipped : std::as_const(fetched.skipped))
        qCWarning(lcNet, "Registro de la lista de visitas omitido: %s", qUtf8Printable(skipped));
    m_status = {Clock::current().currentDateTime(), QString(), int(fetched.skipped.size()), false};
    m_prepared.reset(); // the kept list made ready for a start without the server is of no use now
    m_skippedIds = std::move(fetched.skippedIds);
    m_skippedWithoutId = fetched.skippedWithoutId;
    take(std::move(fetched.visitors), std::move(fetched.index));
    emit listStatusChanged();
    keep();
    // The reply's tree has given what it held to the records; it goes on a worker rather
    // than with the response on this thread. What the caller reads is the status.
    if (auto *tree = std::get_if<ApiResponse::Json>(&response.data); tree && tree->size() > kPrepareOffThread) {
        freeOffThread(std::move(*tree));
        response.data = std::monostate();
    }
    co_return response;
}

void VisitorsListProvider::setFailure(const QString &failure)
{
    m_status.failure = failure;
    emit listStatusChanged();
}

QString VisitorsListProvider::fetchFailureReason(const ApiResponse &response)
{
    if (response.outcomeUnknown())
        return QStringLiteral("el servidor no respondió a tiempo");
    if (response.delivery == ApiResponse::Delivery::NotSent)
        return QStringLiteral("no se pudo conectar con el servidor");
    return QStringLiteral("el servidor respondió con el código %1").arg(response.statusCode);
}

VisitorsListProvider::Fetched VisitorsListProvider::prepare(const ApiResponse::Json *reply)
{
    Fetched fetched;
    try {
        if (!reply)
            throw VisitorFormatError("the visitor list is not JSON");
        VisitorListRead read = readVisitorList(*reply);
        fetched.visitors = std::move(read.visitors);
        fetched.skipped = std::move(read.skipped);
        fetched.skippedIds = std::move(read.skippedIds);
        fetched.skippedWithoutId = read.skippedWithoutId;
        fetched.index = buildIndex(fetched.visitors);
    } catch (const VisitorFormatError &error) {
        fetched.error = error.what();
    }
    return fetched;
}

void VisitorsListProvider::replaceVisitors(QList<Visitor> visitors)
{
    SearchIndex index = buildIndex(visitors);
    m_skippedIds.clear();
    m_skippedWithoutId = false;
    take(std::move(visitors), std::move(index));
}

void VisitorsListProvider::keep()
{
    if (DeploymentSettings::instance().offlineListHours() <= 0)
        return;
    if (m_keeping) {
        m_keepAgain = true;
        return;
    }
    runInBackground(keeping(), "Lista guardada en la caseta");
}

QCoro::Task<void> VisitorsListProvider::keeping()
{
    const QPointer<VisitorsListProvider> self(this);
    const QPointer<ExitJournal> journal(&ExitJournal::instance());
    m_keeping = true;
    const OnScopeExit done([&self] {
        if (self)
            self->m_keeping = false;
    });
    do {
        m_keepAgain = false;
        const VisitorList list = m_allVisitors;
        const QDateTime takenAt = m_status.listTime;
        const QString site = ClientRequest::instance().server();
        // Written out on a worker: a list of thousands would hold the window up.
        QFuture<QByteArray> encoding = QtConcurrent::run([list] { return Visitor::encodeList(*list); });
        const QByteArray bytes = co_await encoding;
        if (!self || !journal)
            co_return;
        co_await journal->keepList(site, takenAt, bytes);
        if (!self)
            co_return;
    } while (m_keepAgain);
}

void VisitorsListProvider::prepareKeptList(const QString &site)
{
    // Once per site: a reading under way, or one done that left a list ready, serves again.
    if (m_preparing && m_preparingSite == site && (!m_preparing->isComplete() || m_prepared))
        return;
    m_prepared.reset();
    m_preparingSite = site;
    m_preparing = Completion::create();
    runInBackground(preparing(site, m_preparing), "Lista guardada en la caseta");
}

QCoro::Task<void> VisitorsListProvider::preparing(QString site, std::shared_ptr<Completion> done)
{
    const OnScopeExit ready([done] { done->complete(); });
    const QPointer<VisitorsListProvider> self(this);
    const QPointer<ExitJournal> journal(&ExitJournal::instance());
    const int hours = DeploymentSettings::instance().offlineListHours();
    if (hours <= 0)
        co_return;
    co_await journal->open();
    if (!self || !journal)
        co_return;
    const std::optional<ExitJournal::KeptList> kept = co_await journal->keptList(site);
    if (!self || !kept)
        co_return;
    if (kept->takenAt < Clock::current().currentDateTime().addSecs(-3600LL * hours)) {
        qCInfo(lcNet, "Lista guardada de %s: de hace más de %d horas, no se usa",
               qUtf8Printable(kept->takenAt.toString(Qt::ISODate)), hours);
        co_return;
    }
    // Read back and indexed on a worker: ten thousand visitors would hold the window up.
    const QByteArray bytes = kept->visitors;
    QFuture<std::optional<Prepared>> decoding = QtConcurrent::run([bytes]() -> std::optional<Prepared> {
        std::optional<QList<Visitor>> visitors = Visitor::decodeList(bytes);
        if (!visitors)
            return std::nullopt;
        SearchIndex index = buildIndex(*visitors);
        return Prepared{QDateTime(), std::move(*visitors), std::move(index)};
    });
    std::optional<Prepared> prepared = co_await decoding;
    // A list fetched meanwhile, or a reading for another site, makes this one of no use.
    if (!self || !prepared || m_preparing != done || (m_status.listTime.isValid() && !m_status.kept))
        co_return;
    prepared->takenAt = kept->takenAt;
    m_prepared = std::move(prepared);
}

QCoro::Task<bool> VisitorsListProvider::takeKeptList()
{
    const QPointer<VisitorsListProvider> self(this);
    prepareKeptList(ClientRequest::instance().server());
    const std::shared_ptr<Completion> preparing = m_preparing;
    co_await preparing->wait(std::chrono::milliseconds(-1));
    if (!self)
        co_return false;
    if (m_preparing == preparing)
        m_preparing.reset();
    std::optional<Prepared> prepared = std::exchange(m_prepared, std::nullopt);
    if (!prepared)
        co_return false;
    qCInfo(lcNet, "Lista guardada en la caseta: %lld visitantes, de %s", qint64(prepared->visitors.size()),
           qUtf8Printable(prepared->takenAt.toString(Qt::ISODate)));
    m_status = {prepared->takenAt, QString(), 0, true};
    m_skippedIds.clear();
    m_skippedWithoutId = false;
    take(std::move(prepared->visitors), std::move(prepared->index));
    emit listStatusChanged();
    co_return true;
}

QCoro::Task<VisitorsListProvider::FreshList> VisitorsListProvider::freshList()
{
    const QPointer<VisitorsListProvider> self(this);
    const QPointer<QWidget> noScreen; // in the background: no wait dialog
    const ApiResponse response = co_await getVisitors(noScreen);
    FreshList fresh;
    if (!self || response.statusCode != 200 || !m_status.failure.isEmpty())
        co_return fresh;
    fresh.ok = !m_status.kept;
    if (!fresh.ok)
        co_return fresh;
    fresh.inside = m_skippedIds;
    fresh.inside.reserve(m_allVisitors->size() + m_skippedIds.size());
    for (const Visitor &visitor : *m_allVisitors)
        fresh.inside.insert(visitor.id);
    fresh.complete = !m_skippedWithoutId;
    co_return fresh;
}

void VisitorsListProvider::take(QList<Visitor> visitors, SearchIndex index)
{
    m_index = std::move(index);
    m_allVisitors = makeSharedFreedOffThread(std::move(visitors), qsizetype(kPrepareOffThread));
    m_visitors = m_allVisitors;
    filterVisitors(m_filterController.text());
    emit listTaken();
}

void VisitorsListProvider::filterVisitors(const QString &text)
{
    if (text.isEmpty()) {
        m_visitors = m_allVisitors;
    } else {
        const QString needle = text.toLower();
        const QString plateNeedle = QString(text).remove(QLatin1Char('-')).toLower();
        QList<Visitor> filtered;
        const QList<Visitor> &all = *m_allVisitors;
        const std::vector<SearchText> &index = *m_index;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const SearchText &s = index[size_t(i)];
            if (s.name.contains(needle) || s.visitTo.contains(needle) || s.visitReason.contains(needle)
                || s.plate.contains(plateNeedle))
                filtered.append(all[i]);
        }
        m_visitors = makeSharedFreedOffThread(std::move(filtered), qsizetype(kPrepareOffThread));
    }
    notifyListeners();
}

