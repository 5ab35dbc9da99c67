/*
 * Plays a camera that gives out a freshly drawn JPEG once a request carries a correct Digest
 * answer. HttpServer passes requests to handle(), which chooses the outcome by the current mode. A
 * request without a valid answer gets a 401 with a new nonce; the client comes back with a
 * response computed from it, and answerIsValid() recomputes that response to compare. The set of
 * issued nonces links the two requests, and a nonce stays usable as long as the object lives.
 */
#include "camera_snapshot_server.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

// Gives lower-case hex text, which is what the Digest formula feeds into its next hash, not the
// raw 16 bytes.
QByteArray md5(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// Splits `Digest a="x, y", b=z` into its parameters, honouring quotes.
QMap<QByteArray, QByteArray> digestParameters(const QByteArray &header)
{
    QMap<QByteArray, QByteArray> params;
    QByteArray rest = header.trimmed();
    // Another scheme or a missing header yields an empty map, which answerIsValid() treats as no
    // answer.
    if (!rest.startsWith("Digest "))
        return params;
    rest = rest.mid(7);
    qsizetype i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == ','))
            ++i;
        // The name runs up to the next '=' and is lower-cased, so lookups do not depend on the
        // client's spelling. Text with no '=' left ends the parse.
        const qsizetype eq = rest.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray key = rest.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        if (i < rest.size() && rest[i] == '"') {
            // A quoted-string: a backslash takes the next character as it is.
            bool closed = false;
            // Commas inside the quotes belong to the value: realm="a, b" gives a, b, and "a\"b"
            // gives a"b.
            for (++i; i < rest.size(); ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) {
                    value += rest[++i];
                } else if (rest[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += rest[i];
                }
            }
            // The inner loop is over, so this leaves the outer one: the unclosed parameter is
            // dropped and those before it are kept.
            if (!closed)
                break;
        } else {
            const qsizetype end = rest.indexOf(',', i);
            value = rest.mid(i, end < 0 ? rest.size() - i : end - i).trimmed();
            i = end < 0 ? rest.size() : end;
        }
        params.insert(key, value);
    }
    return params;
}

} // namespace

namespace SiteSim {

QByteArray cameraPicture()
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // 640 / 7 is 91, and one more makes 92, so seven bars span 644 pixels and leave no gap at the
    // right edge; the last is clipped.
    const int barWidth = image.width() / 7 + 1;
    for (int i = 0; i < 7; ++i)
        painter.fillRect(i * barWidth, 0, barWidth, image.height() * 3 / 4, bars[i]);
    painter.fillRect(0, image.height() * 3 / 4, image.width(), image.height() / 4, QColor(20, 20, 30));
    QFont font = painter.font();
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, image.height() * 3 / 4, image.width(), image.height() / 4), Qt::AlignCenter,
                     QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

} // namespace SiteSim

CameraSnapshotServer::CameraSnapshotServer(QString user, QString password, QObject *parent)
    : QObject(parent)
    , m_user(std::move(user))
    , m_password(std::move(password))
{
}

CameraSnapshotServer::~CameraSnapshotServer() = default;

bool CameraSnapshotServer::start(quint16 port)
{
    // No TLS configuration is given, so this is plain HTTP. The handler may hold `this` because
    // the server is a member and goes away with the object.
    m_http = std::make_unique<HttpServer>([this](const HttpRequest &r) { return handle(r); }, std::nullopt);
    return m_http->listen(port);
}

quint16 CameraSnapshotServer::port() const
{
    return m_http ? m_http->port() : 0;
}

HttpResponse CameraSnapshotServer::handle(const HttpRequest &request)
{
    // Counts requests for other paths and those answered 503 as well.
    ++m_requests;
    if (request.path != "/cgi-bin/snapshot.cgi") {
        HttpResponse missing;
        missing.status = 404;
        return missing;
    }
    if (m_mode == Mode::Unavailable) {
        HttpResponse busy;
        busy.status = 503;
        return busy;
    }
    HttpResponse picture;
    picture.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    // The parser stores header names in lower case, hence the spelling. A request without the
    // field leaves this empty.
    m_lastAuthorization = request.headers.value("authorization");
    if (m_mode == Mode::NoChallenge || answerIsValid(m_lastAuthorization, request.method, request.target)) {
        m_lastPicture = SiteSim::cameraPicture();
        // Both modes send half the picture and then close. For a picture of 20000 bytes,
        // CutPicture declares 20000 and sends 10000, while HugePicture declares 1073741824. The
        // header is written by hand because SendRaw bypasses serialize(), and answered() is not
        // emitted on this path.
        if (m_mode == Mode::CutPicture || m_mode == Mode::HugePicture) {
            const QByteArray declared = m_mode == Mode::CutPicture ? QByteArray::number(m_lastPicture.size())
                                                                   : QByteArray("1073741824");
            HttpResponse raw = HttpResponse::withAction(HttpResponse::Action::SendRaw);
            raw.body = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + declared + "\r\n\r\n"
                       + m_lastPicture.left(m_lastPicture.size() / 2);
            return raw;
        }
        picture.body = m_lastPicture;
        emit answered(200);
        return picture;
    }

    QByteArray nonce(16, Qt::Uninitialized);
    // Four 32-bit values fill the 16 bytes completely, which become 32 hex characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), 4);
    nonce = nonce.toHex();
    m_nonces.insert(nonce);
    QByteArray challenge;
    switch (m_mode) {
    case Mode::Digest:
    case Mode::CutPicture:
    case Mode::HugePicture:
    case Mode::Unavailable:
        challenge = "Digest realm=\"" + kRealm.toUtf8() + "\", qop=\"auth\", nonce=\"" + nonce + "\"";
        break;
    case Mode::NoQop:
        challenge = "Digest realm=\"" + kRealm.toUtf8() + "\", nonce=\"" + nonce + "\"";
        break;
    case Mode::RealmNotFirst:
        challenge = "Digest qop=\"auth\", realm=\"" + kRealm.toUtf8() + "\", nonce=\"" + nonce + "\"";
        break;
    // Unavailable and NoChallenge have already returned above, so their cases only complete the
    // switch.
    case Mode::NoChallenge:
        break;
    }
    HttpResponse refusal;
    refusal.status = 401;
    const auto basic = qMakePair(QByteArray("WWW-Authenticate"), "Basic realm=\"" + kRealm.toUtf8() + "\"");
    // The header list keeps its order on the wire, so the client sees Basic before or after Digest
    // as chosen.
    if (m_second == SecondChallenge::BasicBefore)
        refusal.headers.append(basic);
    refusal.headers.append(qMakePair(QByteArray("WWW-Authenticate"), challenge));
    if (m_second == SecondChallenge::BasicAfter)
        refusal.headers.append(basic);
    refusal.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    refusal.body = "<html><body>401 Unauthorized</body></html>";
    emit answered(401);
    return refusal;
}

bool CameraSnapshotServer::answerIsValid(const QByteArray &authorization, const QByteArray &method,
                                         const QByteArray &uri) const
{
    const auto p = digestParameters(authorization);
    // The nonce must be one issued here, and uri must equal the request target exactly, query
    // included.
    if (p.isEmpty() || p.value("username") != m_user.toUtf8() || p.value("realm") != kRealm.toUtf8()
        || !m_nonces.contains(p.value("nonce")) || p.value("uri") != uri)
        return false;
    const QByteArray ha1 = md5(m_user.toUtf8() + ':' + kRealm.toUtf8() + ':' + m_password.toUtf8());
    const QByteArray ha2 = md5(method + ':' + uri);
    QByteArray expected;
    // The answer's own qop selects the formula: with auth, the nc and cnonce it sent enter the
    // hash and so must be present.
    if (p.value("qop") == "auth") {
        if (p.value("nc").isEmpty() || p.value("cnonce").isEmpty())
            return false;
        expected = md5(ha1 + ':' + p.value("nonce") + ':' + p.value("nc") + ':' + p.value("cnonce") + ":auth:" + ha2);
    } else {
        expected = md5(ha1 + ':' + p.value("nonce") + ':' + ha2);
    }
    return p.value("response") == expected;
}
