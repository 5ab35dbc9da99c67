#include "visitors_list_provider.h"

#include "widgets/page_stack.h"
#include "widgets/utils.h"
#include "config/site_config.h"
#include "net/client_request.h"

#include <QDir>
#include <QTemporaryFile>

#include <filesystem>

namespace {

const QString kPictureName = QStringLiteral("temp_img.jpg");

// Replaces the file at `path` with `bytes` in one step. The bytes go to a new private file
// first, which is then renamed over the name: a link planted at that name is replaced,
// never followed, and a reader never sees half a picture. Not QSaveFile: it resolves a
// symbolic link at the name and writes to wherever it points, in a shared temporary
// directory.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    temporary.setAutoRemove(true);
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    temporary.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary.fileName()).toStdString(),
                            QFile::encodeName(path).toStdString(), error);
    if (error)
        return false;
    temporary.setAutoRemove(false);
    return true;
}

} // namespace

QList<Visitor> visitorsFromJson(const nlohmann::ordered_json &reply)
{
    if (!reply.is_array())
        throw VisitorFormatError("the visitor list is not a JSON array");
    QList<Visitor> visitors;
    visitors.reserve(qsizetype(reply.size()));
    for (const auto &element : reply)
        visitors.append(Visitor::fromJson(element));
    return visitors;
}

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
    auto index = std::make_shared<std::vector<SearchText>>();
    index->reserve(size_t(visitors.size()));
    for (const Visitor &v : visitors)
        index->push_back({v.name.toLower(), v.visitTo.toLower(), v.visitReason.toLower(),
                          QString(v.plate).remove(QLatin1Char('-')).toLower()});
    return index;
}

QCoro::Task<ApiResponse> VisitorsListProvider::getVisitors(QPointer<QWidget> context)
{
    WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Obteniendo visitas..."));
    ApiResponse response;
    try {
        response = co_await ClientRequest::instance().get(QStringLiteral("vst2"));
    } catch (const std::exception &error) {
        qWarning("No se pudo pedir la lista de visitas: %s", error.what());
        wait.dismiss();
        co_return ApiResponse::noReply();
    }
    // Only this fetch's own dialog closes, and it always does: a dialog left behind would
    // cover the window with nothing to close it.
    wait.dismiss();
    if (response.statusCode != 200)
        co_return response;

    // The new list is built aside and taken only when every element is a good record:
    // a bad reply leaves what the guard sees exactly as it was.
    QList<Visitor> fetched;
    try {
        const ApiResponse::Json *json = response.json();
        if (!json)
            throw VisitorFormatError("the visitor list is not JSON");
        fetched = visitorsFromJson(*json);
    } catch (const VisitorFormatError &error) {
        qWarning("Lista de visitas descartada: %s", error.what());
        co_return response;
    }
    replaceVisitors(std::move(fetched));
    co_return response;
}

void VisitorsListProvider::replaceVisitors(QList<Visitor> visitors)
{
    m_index = buildIndex(visitors);
    m_allVisitors = std::make_shared<const QList<Visitor>>(std::move(visitors));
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
        auto filtered = std::make_shared<QList<Visitor>>();
        const QList<Visitor> &all = *m_allVisitors;
        const std::vector<SearchText> &index = *m_index;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const SearchText &s = index[size_t(i)];
            if (s.name.contains(needle) || s.visitTo.contains(needle) || s.visitReason.contains(needle)
                || s.plate.contains(plateNeedle))
                filtered->append(all[i]);
        }
        m_visitors = std::move(filtered);
    }
    notifyListeners();
}

QCoro::Task<ApiResponse> VisitorsListProvider::registerExit(QPointer<QWidget> context, qint64 id)
{
    WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Registrando salida..."));
    try {
        SiteConfig config;
        try {
            config = co_await loadSiteConfig();
        } catch (const SiteConfigError &error) {
            qWarning("Salida no registrada: no se pudieron leer los ajustes del sitio.");
            wait.dismiss();
            if (isMounted(context)) {
                Utils::instance().showErrorDialog(
                    context, QStringLiteral("No se pudieron leer los ajustes del sitio, así que la salida no se "
                                            "registró. %1")
                                 .arg(error.message()));
            }
            co_return ApiResponse::noReply();
        }

        // The camera is asked on the relay port, the one sign-in proved to answer (port 80
        // alone may be closed or another device on a real site).
        const std::optional<ApiResponse> snapshot =
            co_await ClientRequest::instance().digestRequest(snapshotHost(config), config.username, config.password);

        MultipartForm form;
        form.addField(QStringLiteral("I"), QString::number(id));
        if (snapshot && snapshot->statusCode == 200 && snapshot->bytes()) {
            const QByteArray picture = *snapshot->bytes();
            // The copy on disk is a convenience; the exit is sent with this very picture
            // even when the copy cannot be written.
            if (!replaceFile(exitPicturePath(), picture))
                qWarning("No se pudo guardar la imagen de la salida en el directorio temporal.");
            form.addFile(QStringLiteral("Im"), QStringLiteral("imagen.jpg"), picture);
        }
        const ApiResponse response =
            co_await ClientRequest::instance().post(QStringLiteral("Salida2"), ApiResponse::Json::object(), form);
        wait.dismiss();
        co_return response;
    } catch (const std::exception &error) {
        qWarning("Salida no registrada: %s", error.what());
        wait.dismiss();
        co_return ApiResponse::noReply();
    }
}
