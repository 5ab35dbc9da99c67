/*
 * Turns bytes from local TCP or TLS connections into requests, passes them to a handler and
 * carries out the action in its response. accept() hooks up each connection it is given, and
 * serve() runs whenever bytes arrive. serve() joins them to what the socket's "buffer" property
 * still holds, and takeRequest() removes complete requests from the front, so one connection can
 * carry many requests, split or joined in any way. The handler runs inside serve(), so a slow one
 * holds up the other connections on that thread.
 */
#include "http_server.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Parses one complete request off the front of `buffer`; false when more bytes are needed.
bool takeRequest(QByteArray &buffer, HttpRequest &request, bool &malformed)
{
    // The buffer is left untouched until a whole request is there. False without `malformed`
    // therefore means that parsing starts again from the front when more bytes have come.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        malformed = true;
        return false;
    }
    // The caller reuses one object for successive requests, so fields of the previous one must be
    // cleared.
    request = HttpRequest();
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.path = request.target.split('?').first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.rawHeaders.append({name, value});
        // A repeated field keeps its last value here, while rawHeaders holds each occurrence in
        // order and as spelled.
        request.headers.insert(name.toLower(), value);
    }
    qsizetype cursor = headerEnd + 4;
    if (request.headers.value("transfer-encoding").toLower().contains("chunked")) {
        QByteArray body;
        for (;;) {
            // For "4\r\nabcd\r\n0\r\n\r\n", counted from the body's start, the size line ends at
            // 1, the data begins at 3 and the next chunk at 9. The zero chunk then needs 14 bytes
            // in all and ends the body.
            const qsizetype lineEnd = buffer.indexOf("\r\n", cursor);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal, and anything after a ';' is an extension that is ignored.
            const qsizetype size = buffer.mid(cursor, lineEnd - cursor).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok) {
                malformed = true;
                return false;
            }
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            body += buffer.mid(lineEnd + 2, size);
            cursor = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
        request.body = body;
    } else {
        // Without a Content-Length the body is empty and the request ends at the blank line.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < cursor + length)
            return false;
        request.body = buffer.mid(cursor, length);
        cursor += length;
    }
    // Bytes beyond this request stay, as they may begin the next one.
    buffer.remove(0, cursor);
    return true;
}

QByteArray serialize(const HttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto &field : response.headers) {
        out += field.first + ": " + field.second + "\r\n";
        hasLength |= field.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // A length set by the handler is kept as given; otherwise the body's size is sent, since the
    // client needs it to find the end of the reply on a connection that stays open.
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "\r\n" + response.body;
    return out;
}

// Accepts connections as usual, except that the next few are parked: the socket stays
// open and untouched, the way a peer that hangs in the middle of the handshake behaves.
template<class Server>
class Stalling : public Server
{
public:
    using Server::Server;
    int stallCount = 0;
    QList<QTcpSocket *> parked;

protected:
    void incomingConnection(qintptr handle) override
    {
        if (stallCount > 0) {
            --stallCount;
            // A plain socket takes the descriptor even in the TLS server, so no handshake starts.
            // It does not enter the pending queue, so HttpServer::accept() does not see it.
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(handle);
            parked.append(socket);
            return;
        }
        Server::incomingConnection(handle);
    }
};

} // namespace

class StallingSslServer : public Stalling<QSslServer>
{
public:
    using Stalling<QSslServer>::Stalling;
};
class StallingTcpServer : public Stalling<QTcpServer>
{
public:
    using Stalling<QTcpServer>::Stalling;
};

void HttpServer::stallNextConnections(int count)
{
    // The two server classes share no base that has stallCount, so each is tried in turn. The
    // count replaces what was left of an earlier one.
    if (auto *ssl = dynamic_cast<StallingSslServer *>(m_server))
        ssl->stallCount = count;
    else if (auto *tcp = dynamic_cast<StallingTcpServer *>(m_server))
        tcp->stallCount = count;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Other codes, such as 503, get this general word; clients go by the number.
    default: return "Status";
    }
}

HttpResponse HttpResponse::json(int status, const QByteArray &body)
{
    HttpResponse response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    response.body = body;
    return response;
}

HttpServer::HttpServer(Handler handler, std::optional<QSslConfiguration> tls, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    if (tls) {
        auto *server = new StallingSslServer(this);
        server->setSslConfiguration(*tls);
        server->setHandshakeTimeout(10000);
        m_server = server;
    } else {
        m_server = new StallingTcpServer(this);
    }
    // The loop empties the queue, since several connections may be waiting when the signal is
    // handled.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(quint16 port)
{
    // Binds to the loopback address, so only programs on this machine can connect. With port 0 the
    // system picks one, and port() tells which.
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

void HttpServer::close()
{
    m_server->close();
    // abort() can emit disconnected at once, but that only schedules the socket's deletion, so the
    // list does not change during the loop.
    for (const auto &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
    m_sockets.clear();
}

void HttpServer::accept(QTcpSocket *socket)
{
    // Taken over from the listening server, which would otherwise own the socket.
    socket->setParent(this);
    m_sockets.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    m_sockets.append(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { serve(socket); });
    // Bytes that arrived before readyRead was connected raise no new signal, so they are served
    // now.
    if (socket->bytesAvailable())
        serve(socket);
}

void HttpServer::serve(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    HttpRequest request;
    bool malformed = false;
    while (takeRequest(buffer, request, malformed)) {
        const HttpResponse response = m_handler(request);
        switch (response.action) {
        // Only the switch is left: the connection stays open, and later requests on it are still
        // handled.
        case HttpResponse::Action::Silent:
            break;
        case HttpResponse::Action::Close:
            socket->abort();
            return;
        case HttpResponse::Action::SendRaw:
            socket->write(response.body);
            socket->disconnectFromHost(); // after what was written has gone out
            return;
        case HttpResponse::Action::Send: {
            const QByteArray bytes = serialize(response);
            if (response.delayMs > 0) {
                // The socket is the timer's context, so a reply still waiting is dropped if the
                // socket is deleted first.
                QTimer::singleShot(response.delayMs, socket, [socket, bytes] { socket->write(bytes); });
            } else {
                socket->write(bytes);
            }
            break;
        }
        }
    }
    // Looked at after the loop, so complete requests ahead of the bad one have already reached the
    // handler.
    if (malformed) {
        socket->abort();
        return;
    }
    // Keeps the incomplete rest for the next call.
    socket->setProperty("buffer", buffer);
}
