#include "visitors_list_provider.h"

#include "exit_outcome.h"
#include "outbox.h"
#include "snapshot.h"

#include "widgets/action_runner.h"
#include "widgets/page_stack.h"
#include "widgets/picture_service.h"
#include "widgets/utils.h"
#include "net/client_request.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/free_off_thread.h"
#include "util/replace_file.h"
#include "util/log.h"
#include "util/on_scope_exit.h"

#include <QElapsedTimer>

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent>

namespace {

const QString kPictureName = QStringLiteral("temp_img.jpg");
// Lists longer than this are turned into records on a worker thread.
constexpr size_t kPrepareOffThread = 2000;

} // namespace

VisitorsListProvider::VisitorsListProvider()
    : m_visitors(std::make_shared<const QList<Visitor>>())
    , m_allVisitors(m_visitors)
    , m_index(std::make_shared<const std::vector<SearchText>>())
{
}

QString VisitorsListProvider::exitPicturePath()
{
    return QDir::tempPath() + QLatin1Char('/') + kPictureName;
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
    if (PictureService::exists())
        PictureService::instance().forgetFailures();
    for (const QString &skipped : std::as_const(fetched.skipped))
        qCWarning(lcNet, "Registro de la lista de visitas omitido: %s", qUtf8Printable(skipped));
    m_status = {Clock::current().currentDateTime(), QString(), int(fetched.skipped.size())};
    take(std::move(fetched.visitors), std::move(fetched.index));
    emit listStatusChanged();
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
        fetched.index = buildIndex(fetched.visitors);
    } catch (const VisitorFormatError &error) {
        fetched.error = error.what();
    }
    return fetched;
}

void VisitorsListProvider::replaceVisitors(QList<Visitor> visitors)
{
    SearchIndex index = buildIndex(visitors);
    take(std::move(visitors), std::move(index));
}

void VisitorsListProvider::take(QList<Visitor> visitors, SearchIndex index)
{
    m_index = std::move(index);
    m_allVisitors = makeSharedFreedOffThread(std::move(visitors), qsizetype(kPrepareOffThread));
    m_visitors = m_allVisitors;
    filterVisitors(m_filterController.text());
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

QCoro::Task<ApiResponse> VisitorsListProvider::registerExit(QPointer<QWidget> context, qint64 id)
{
    const QPointer<VisitorsListProvider> self(this);
    ApiResponse response;
    QElapsedTimer took;
    took.start();
    // The visitor as the guard saw it: what the journal keeps of the exit.
    ExitJournal::Exit exit;
    exit.visitorId = id;
    exit.pressedAt = Clock::current().currentDateTime();
    if (m_plateInView)
        exit.plateRead = m_plateInView();
    for (const Visitor &visitor : *m_allVisitors) {
        if (visitor.id == id) {
            exit.name = visitor.name;
            exit.plate = visitor.plate;
            exit.destination = visitor.visitTo;
            break;
        }
    }
    const QPointer<Outbox> outbox(Outbox::exists() ? &Outbox::instance() : nullptr);
    std::optional<qint64> record;
    bool withPicture = false;
    {
        const WaitDialogHandle wait =
            Utils::instance().showWaitDialog(context, QStringLiteral("Registrando salida..."));
        const Snapshot snapshot = co_await takeSnapshot();
        if (snapshot.result == Snapshot::Result::NoSettings)
            throw OperatorError(QStringLiteral("No se pudieron leer los ajustes del sitio, así que la salida no se "
                                               "registró. %1")
                                    .arg(snapshot.settingsError));

        if (snapshot.taken()) {
            exit.picture = snapshot.picture;
            withPicture = true;
        }
        // On disk before it leaves. Without a journal it goes all the same.
        if (outbox)
            record = co_await outbox->keep(exit);
        response = co_await sendExit(id, exit.picture);
    }
    const ExitOutcome outcome = ExitOutcome::of(response);
    // The audit line of every exit sent, whatever came of it.
    const QString picture =
        withPicture ? QStringLiteral("imagen de %1 bytes").arg(exit.picture.size()) : QStringLiteral("sin imagen");
    qCInfo(lcExit, "Salida de la visita %lld: %s, %s, %lld ms", qint64(id), qUtf8Printable(outcome.audit()),
           qUtf8Printable(picture), qint64(took.elapsed()));
    const bool kept = record && outbox && outbox->settle(*record, exit, response);
    if (self)
        self->tellExitOutcome(context, exit, withPicture, outcome, kept);
    // The copy on disk is a convenience, written once the guard has been told: the exit went
    // with this very picture, and goes on even when the copy cannot be written.
    if (withPicture && !replaceFile(exitPicturePath(), exit.picture))
        qCWarning(lcExit, "No se pudo guardar la imagen de la salida en el directorio temporal.");
    co_return response;
}

void VisitorsListProvider::tellExitOutcome(const QPointer<QWidget> &context, const ExitJournal::Exit &exit,
                                           bool withPicture, const ExitOutcome &outcome, bool kept)
{
    if (outcome.registered()) {
        emit exitRegistered(exit.visitorId, exit.name, withPicture);
        return;
    }
    qCWarning(lcExit, "%s", qUtf8Printable(outcome.warning(exit.visitorId)));
    if (kept) {
        // Nothing came back, and the booth holds the exit: it goes again by itself. The
        // guard is told the truth of it, not an error to act on.
        emit exitKept(exit.visitorId, exit.name);
        return;
    }
    // A guard who sees nothing believes the exit was recorded and lets the visitor go:
    // every exit the site did not confirm is said so. An exit sent without an answer may
    // well be registered: the guard is told to look before sending it again, and the list
    // comes again as soon as the server answers.
    if (outcome.kind == ExitOutcome::Kind::Unknown)
        refreshOnceTheServerAnswers();
    if (isMounted(context))
        Utils::instance().showErrorDialog(context, outcome.message());
}

void VisitorsListProvider::refreshOnceTheServerAnswers()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    ActionRunner::run(nullptr, [](QPointer<VisitorsListProvider> self) -> QCoro::Task<void> {
        const OnScopeExit done([&self] {
            if (self)
                self->m_refreshing = false;
        });
        // Bounded: the guard's own refresh (F1) goes on working meanwhile and after.
        const QPointer<QWidget> noScreen; // no wait dialog: the guard is not kept waiting
        for (int tries = 0; tries < kRefreshTries && self; ++tries) {
            const ApiResponse response = co_await self->getVisitors(noScreen);
            if (!self || response.statusCode == 200)
                break;
            const std::shared_ptr<Completion> pause = Completion::create();
            co_await pause->wait(kRefreshPause);
        }
    }(this), {.name = QStringLiteral("Lista tras una salida sin confirmar")});
}

QString VisitorsListProvider::exitNotRegisteredMessage(const ApiResponse &response)
{
    return ExitOutcome::of(response).message();
}
