/*
 * Plays the site's HTTPS API from memory: a JSON list of visitors, the tokens handed out and
 * whatever misbehaviour a test has armed. HttpServer passes each request to handle(), which
 * records it, applies the armed exit rules, raw replies and faults, and sends the rest on to
 * answer(). There the key, the renewal, the forced 403s, the sign-in and the token are dealt with
 * in that order before a route is served. Setters change the state both methods read, so they act
 * from the next request on, and that state outlives stop() and start().
 */
#include "site_server.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>

SiteServer::SiteServer(SiteSettings settings, QString certificatePath, QString keyPath, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_certificatePath(std::move(certificatePath))
    , m_keyPath(std::move(keyPath))
{
    m_visitors = SiteSim::seedVisitors();
}

SiteServer::~SiteServer() = default;

bool SiteServer::start()
{
    QFile certificateFile(m_certificatePath);
    QFile keyFile(m_keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certificateFile.readAll(), QSsl::Pem));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    // Assigning here destroys any earlier server before listen() runs. The handler captures this,
    // so the server must not outlive the object; m_http owns it.
    m_http = std::make_unique<HttpServer>([this](const HttpRequest &r) { return handle(r); }, tls);
    if (!m_http->listen(m_settings.apiPort))
        return false;
    // Keeps the port really bound: after a start with 0, a later start() opens that same port
    // instead of picking another.
    m_settings.apiPort = m_http->port();
    return true;
}

quint16 SiteServer::port() const
{
    return m_http ? m_http->port() : 0;
}

void SiteServer::setVisitors(nlohmann::ordered_json visitors)
{
    m_visitors = std::move(visitors);
}

// The fault stays until the next call; slowMs matters only with Fault::Slow.
void SiteServer::setFault(Fault fault, int slowMs)
{
    m_fault = fault;
    m_slowMs = slowMs;
}

void SiteServer::stallNextConnections(int count)
{
    // With no server running the call is dropped, not kept for the next start().
    if (m_http)
        m_http->stallNextConnections(count);
}

QString SiteServer::issueToken()
{
    // Tokens add up: an earlier one keeps working until expireTokens() clears them all.
    const QString token = SiteSim::randomKey(32);
    m_tokens.insert(token);
    return token;
}

HttpResponse SiteServer::handle(const HttpRequest &request)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    // The base path ends in a slash, so "/Data/LUMEQ/CsE/87/Salida2" becomes "Salida2" and the
    // base path alone becomes empty, which answer() takes as a renewal. A path outside the base is
    // kept whole.
    recorded.path = request.path.startsWith(kBasePath) ? request.path.mid(qstrlen(kBasePath)) : request.path;
    recorded.headers = request.headers;
    recorded.rawHeaders = request.rawHeaders;
    recorded.body = request.body;
    if (request.headers.value("content-type").startsWith("multipart/form-data"))
        recorded.parts = SiteSim::parseMultipart(request.headers.value("content-type"), request.body);
    // Recorded before any rule is applied, so requests() also lists those that get no answer.
    m_requests.append(recorded);
    emit requested(recorded.method, recorded.path);

    // The visitor id is taken from the first part, whatever its name, so the exit rules below need
    // the id sent first. Text that is no number gives 0, which stands for "not an exit".
    const qint64 exitOf = recorded.path == "Salida2" && !recorded.parts.isEmpty() ? recorded.parts.first().body.toLongLong() : 0;
    // The exit of this visitor is registered, and its answer lost on the way back.
    if (m_loseAnswerOf != 0 && exitOf == m_loseAnswerOf) {
        m_loseAnswerOf = 0;
        // Run for its effects alone: the visitor leaves the list and exitRegistered is emitted,
        // while the response is discarded. Key and token are still checked, so an exit failing
        // those is not registered.
        answer(recorded);
        return HttpResponse::withAction(HttpResponse::Action::Silent);
    }
    // Registered, and the connection dropped before the answer.
    if (m_dropAnswerOf != 0 && exitOf == m_dropAnswerOf) {
        m_dropAnswerOf = 0;
        answer(recorded);
        return HttpResponse::withAction(HttpResponse::Action::Close);
    }
    // Held and refused exits return before answer(), so the visitor stays in the list and neither
    // key nor token is looked at. An id in both sets is held.
    if (exitOf != 0 && m_heldExits.contains(exitOf))
        return HttpResponse::withAction(HttpResponse::Action::Silent);
    if (exitOf != 0 && m_refusedExits.contains(exitOf))
        return HttpResponse::json(m_refusedExits.value(exitOf), R"({"error":"Salida rechazada"})");

    // A count of 2 goes to 1, then 0, which turns the raw reply off; -1 is never decremented and
    // so lasts. Exits caught by the rules above don't use up the count.
    if (m_rawTimes != 0 && (m_rawPath.isEmpty() || recorded.path == m_rawPath)) {
        if (m_rawTimes > 0)
            --m_rawTimes;
        HttpResponse raw = HttpResponse::withAction(HttpResponse::Action::SendRaw);
        raw.body = m_rawReply;
        return raw;
    }
    switch (m_fault) {
    case Fault::Silent:
        return HttpResponse::withAction(HttpResponse::Action::Silent);
    case Fault::CloseConnection:
        return HttpResponse::withAction(HttpResponse::Action::Close);
    case Fault::Status500:
        return HttpResponse::json(500, R"({"error":"Error interno del servidor"})");

    // Slow is applied after answer(), and the two malformed lists inside it, since they concern
    // vst2 alone.
    default:
        break;
    }
    // An exit under Fault::Slow is registered right here; the delay is only set on its response.
    HttpResponse response = answer(recorded);
    if (m_fault == Fault::Slow)
        response.delayMs = m_slowMs;
    return response;
}

HttpResponse SiteServer::answer(const RecordedRequest &request)
{
    using json = nlohmann::ordered_json;
    if (request.headers.value("ptk") != m_settings.apiKey.toLatin1())
        return HttpResponse::json(401, R"({"error":"ptk incorrecto"})");

    // The renewal: a POST to the base path itself.
    if (request.method == "POST" && request.path.isEmpty()) {
        switch (m_renewal) {
        case Renewal::Grant:
            return HttpResponse::json(200, QByteArray::fromStdString(json{{"", issueToken().toStdString()}}.dump()));
        case Renewal::MissingMember:
            return HttpResponse::json(200, R"({"T":"no-es-el-miembro"})");
        case Renewal::NumberMember:
            return HttpResponse::json(200, R"({"":12345})");
        case Renewal::Refuse500:
            return HttpResponse::json(500, R"({"error":"Renovación rechazada"})");
        }
    }

    // Sign-ins count here too, but a request with a wrong key has already left with 401 and uses
    // nothing up.
    if (m_forbidCount > 0) {
        --m_forbidCount;
        return HttpResponse::json(403, R"({"error":"Prohibido"})");
    }

    if (request.path == "LgniC") {
        // With exceptions off, a broken body parses to a discarded value, which is not an object
        // and so ends in the 401 below.
        const auto body = json::parse(request.body.begin(), request.body.end(), nullptr, false);
        if (request.method != "POST" || !body.is_object() || !body.contains("L") || !body["L"].is_string()
            || QString::fromStdString(body["L"].get<std::string>()) != m_settings.loginKey)
            return HttpResponse::json(401, R"({"error":"Credenciales incorrectas"})");
        return HttpResponse::json(200, QByteArray::fromStdString(json{{"T", issueToken().toStdString()}}.dump()));
    }

    // Must stay below the sign-in, which is how a client without a token gets one.
    if (!m_tokens.contains(QString::fromUtf8(request.headers.value("token"))))
        return HttpResponse::json(403, R"({"error":"Token vencido"})");

    if (request.path == "vst2" && request.method == "GET") {
        if (m_fault == Fault::MalformedJson)
            return HttpResponse::json(200, R"([{"I":1,"IP":1,"N":"Ana")");
        if (m_fault == Fault::WrongShape)
            return HttpResponse::json(200, R"({"visitantes":[]})");
        return HttpResponse::json(200, QByteArray::fromStdString(m_visitors.dump()));
    }

    if (request.path == "Salida2" && request.method == "POST") {
        QByteArray id;
        QByteArray picture;
        bool hasPicture = false;
        // Parts may come in any order here; if a name is repeated, the last one wins.
        for (const auto &part : request.parts) {
            if (part.name == "I" && !part.isFile)
                id = part.body;
            else if (part.name == "Im" && part.isFile) {
                picture = part.body;
                hasPicture = true;
            }
        }
        bool ok = false;
        const qint64 visit = id.toLongLong(&ok);
        // A missing "I" leaves id empty, which fails to convert just as text would, so both get
        // 400.
        if (!ok)
            return HttpResponse::json(400, R"({"error":"Falta I"})");
        for (auto it = m_visitors.begin(); it != m_visitors.end(); ++it) {
            // The type checks come first because get<qint64>() throws on a string, and visitor
            // entries may have any shape.
            if (it->is_object() && it->contains("I") && (*it)["I"].is_number_integer()
                && (*it)["I"].get<qint64>() == visit) {
                // Erasing invalidates the iterator, so the loop has to return from this branch.
                // Only the first entry with the id goes.
                m_visitors.erase(it);
                if (hasPicture)
                    m_exitPictures.insert(visit, picture);
                emit exitRegistered(visit, hasPicture ? picture.size() : 0);
                return HttpResponse::json(200, R"({"R":"OK"})");
            }
        }
        emit exitNotFound(visit);
        return HttpResponse::json(404, R"({"error":"Visita no encontrada"})");
    }

    // The longer prefixes must come first: "vst/C2/T/7" also starts with "vst/C2/", which would
    // leave "T/7", not a number, and end in 404. As listed, it gives a thumbnail for id 7.
    for (const auto &[prefix, thumbnail, plate] : {std::tuple{"vst/C2/T/", true, false}, std::tuple{"vst/L/T/", true, true},
                                                   std::tuple{"vst/C2/", false, false}, std::tuple{"vst/L/", false, true}}) {
        if (request.method == "GET" && request.path.startsWith(prefix)) {
            emit pictureRequested(request.path);
            bool ok = false;
            const qint64 id = request.path.mid(qstrlen(prefix)).toLongLong(&ok);
            // Falls to the 404 below, with pictureRequested already emitted. A numeric id is not
            // looked up among the visitors, so one who has left still has a picture.
            if (!ok)
                break;
            HttpResponse response;
            response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
            response.body = SiteSim::visitPicture(id, thumbnail, plate);
            return response;
        }
    }
    return HttpResponse::json(404, R"({"error":"No encontrado"})");
}
