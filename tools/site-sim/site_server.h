#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

// The settings a simulated site hands to scripts and tests (site.json, demo use only).
struct SiteSettings
{
    QString apiKey;
    QString loginKey;
    QString cameraUser;
    QString cameraPassword;
    quint16 apiPort = 10002;
    quint16 relayPort = 10080;
    quint16 rtspPort = 10554;
};

// One request as the simulated server received it.
struct RecordedRequest
{
    struct Part
    {
        QByteArray name;
        QByteArray fileName;
        QByteArray contentType;
        QByteArray body;
        bool isFile = false;
    };
    QByteArray method;
    QByteArray path; // relative to the API's base path
    QMap<QByteArray, QByteArray> headers;
    QList<QPair<QByteArray, QByteArray>> rawHeaders; // as sent, in order
    QByteArray body;
    QList<Part> parts;
};

// The site's access-control server: HTTPS under /Data/LUMEQ/CsE/87/ on 127.0.0.1.
class SiteServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBasePath = "/Data/LUMEQ/CsE/87/";

    enum class Fault {
        None,
        Status500,       // every request answered 500 with a JSON body
        Slow,            // answers after slowMs
        Silent,          // reads the request, never answers
        CloseConnection, // drops the connection after reading the request
        MalformedJson,   // vst2: 200, JSON content type, broken JSON
        WrongShape,      // vst2: 200 with a JSON object instead of an array
    };
    enum class Renewal { Grant, MissingMember, NumberMember, Refuse500 };

    SiteServer(SiteSettings settings, QString certificatePath, QString keyPath, QObject *parent = nullptr);
    ~SiteServer() override;

    bool start(); // on settings.apiPort; 0 picks a free port
    // Closes the port and every connection; start() opens the same port again.
    void stop() { m_http.reset(); }
    quint16 port() const;
    const SiteSettings &settings() const { return m_settings; }
    const QString &certificatePath() const { return m_certificatePath; }

    void setVisitors(nlohmann::ordered_json visitors);
    const nlohmann::ordered_json &visitors() const { return m_visitors; }

    void setFault(Fault fault, int slowMs = 0);
    // The next `times` requests (-1: all of them, 0: none) are answered with exactly these
    // bytes, status line and fields included, and the connection is closed after them; with a
    // `path`, only the requests to it ("LgniC": the sign-in), whatever else comes first.
    void setRawReply(QByteArray wire, int times = -1, QByteArray path = {})
    {
        m_rawReply = std::move(wire);
        m_rawTimes = times;
        m_rawPath = std::move(path);
    }
    // The next `count` connections hang before the TLS handshake.
    void stallNextConnections(int count);
    void setRenewal(Renewal renewal) { m_renewal = renewal; }
    // Every token handed out so far stops working; the next request that carries one gets 403.
    void expireTokens() { m_tokens.clear(); }
    QString issueToken(); // as a successful sign-in would
    // The next `count` requests other than renewals are answered 403, whatever they carry.
    void forbidNext(int count) { m_forbidCount = count; }
    // The next exit of visitor `id` is registered and never answered.
    void loseAnswerOf(qint64 id) { m_loseAnswerOf = id; }
    // The next exit of visitor `id` is registered and its connection dropped before the
    // answer: a client that sends it again is answered as a site that has it (404).
    void dropAnswerOf(qint64 id) { m_dropAnswerOf = id; }
    // Every exit of visitor `id` is read and never answered, nor registered.
    void holdExitsOf(qint64 id) { m_heldExits.insert(id); }
    // Every exit of visitor `id` is answered `status`, and not registered.
    void refuseExitsOf(qint64 id, int status) { m_refusedExits.insert(id, status); }
    void releaseExits()
    {
        m_heldExits.clear();
        m_refusedExits.clear();
    }

    QList<RecordedRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // The "Im" pictures received, by visit id.
    QByteArray exitPicture(qint64 id) const { return m_exitPictures.value(id); }

signals:
    // An exit was registered (answered 200); pictureBytes is 0 when it came without one.
    void exitRegistered(qint64 id, qsizetype pictureBytes);
    // An exit of a visitor not inside (never there, or gone already): answered 404.
    void exitNotFound(qint64 id);
    // A visit's picture was asked for (path relative to the API's base path).
    void pictureRequested(const QByteArray &path);
    // Any request (path relative to the API's base path).
    void requested(const QByteArray &method, const QByteArray &path);

private:
    HttpResponse handle(const HttpRequest &request);
    HttpResponse answer(const RecordedRequest &request);

    SiteSettings m_settings;
    QString m_certificatePath;
    QString m_keyPath;
    std::unique_ptr<HttpServer> m_http;
    nlohmann::ordered_json m_visitors = nlohmann::ordered_json::array();
    QSet<QString> m_tokens;
    Fault m_fault = Fault::None;
    int m_slowMs = 0;
    QByteArray m_rawReply;
    int m_rawTimes = 0;
    QByteArray m_rawPath;
    Renewal m_renewal = Renewal::Grant;
    int m_forbidCount = 0;
    qint64 m_loseAnswerOf = 0;
    qint64 m_dropAnswerOf = 0;
    QSet<qint64> m_heldExits;
    QHash<qint64, int> m_refusedExits;
    QList<RecordedRequest> m_requests;
    QMap<qint64, QByteArray> m_exitPictures;
};

namespace SiteSim {

// Realistic visitors, with every kind, null and missing optional keys and unparseable dates.
nlohmann::ordered_json seedVisitors();
// `count` generated visitors, for benchmarks.
nlohmann::ordered_json generatedVisitors(int count);
// A JPEG picture for a visit: small for thumbnails.
QByteArray visitPicture(qint64 id, bool thumbnail, bool plate);
// Splits a multipart/form-data body.
QList<RecordedRequest::Part> parseMultipart(const QByteArray &contentType, const QByteArray &body);
// A random text of printable ASCII (33..126) without characters awkward in shells.
QString randomKey(int length);
// Writes a self-signed certificate for 127.0.0.1 with openssl, unless both files exist.
bool ensureCertificate(const QString &certificatePath, const QString &keyPath, QString *error);

} // namespace SiteSim
