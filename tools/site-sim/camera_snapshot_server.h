#pragma once

#include "http_server.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// The gate camera's still snapshot at /cgi-bin/snapshot.cgi over plain HTTP, protected by
// HTTP Digest (RFC 2617, MD5, qop=auth), as the real camera answers it.
class CameraSnapshotServer : public QObject
{
    Q_OBJECT
public:
    static inline const QString kRealm = QStringLiteral("Login to cam");

    enum class Mode {
        Digest,       // 401 challenge with realm first, then a real check of the answer
        NoChallenge,  // the picture at once, without authentication
        NoQop,        // a challenge without qop; answers are checked by the RFC's old form
        RealmNotFirst, // a challenge whose first piece is qop
        CutPicture,    // the picture's connection closes before its declared length
        HugePicture,   // the picture declares a length of 1 GB
        Unavailable,   // 503 to every request, as a camera still starting up answers
    };

    // A second challenge field beside the Digest one, as cameras that also offer Basic send.
    enum class SecondChallenge { None, BasicAfter, BasicBefore };

    CameraSnapshotServer(QString user, QString password, QObject *parent = nullptr);
    ~CameraSnapshotServer() override;

    bool start(quint16 port); // 0 picks a free port
    quint16 port() const;
    void setMode(Mode mode) { m_mode = mode; }
    void setSecondChallenge(SecondChallenge second) { m_second = second; }

    int requestCount() const { return m_requests; }

signals:
    // A snapshot request was answered with this status.
    void answered(int status);

public:
    QByteArray lastAuthorization() const { return m_lastAuthorization; }
    QByteArray lastPicture() const { return m_lastPicture; }

private:
    HttpResponse handle(const HttpRequest &request);
    bool answerIsValid(const QByteArray &authorization, const QByteArray &method, const QByteArray &uri) const;

    QString m_user;
    QString m_password;
    Mode m_mode = Mode::Digest;
    SecondChallenge m_second = SecondChallenge::None;
    std::unique_ptr<HttpServer> m_http;
    QSet<QByteArray> m_nonces;
    int m_requests = 0;
    QByteArray m_lastAuthorization;
    QByteArray m_lastPicture;
};

namespace SiteSim {
// The camera's current picture: test bars with the time of day, as JPEG.
QByteArray cameraPicture();
} // namespace SiteSim
