#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as sent, with the query
    QByteArray path;   // without the query
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QList<QPair<QByteArray, QByteArray>> rawHeaders;
    QByteArray body;
};

struct HttpResponse
{
    // Send: a well-formed reply. Silent: nothing, ever. Close: drop the connection.
    // SendRaw: exactly the bytes of `body` as they stand (status line and fields
    // included), then close the connection: for peers that misbehave on the wire.
    enum class Action { Send, Silent, Close, SendRaw };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Action action = Action::Send;
    int delayMs = 0;

    static HttpResponse json(int status, const QByteArray &body);
    static HttpResponse withAction(Action action)
    {
        HttpResponse response;
        response.action = action;
        return response;
    }
};

// A small HTTP/1.1 server (keep-alive, Content-Length and chunked bodies), over TLS when
// given a configuration. Enough to stand in for the site's peers in tests and the demo.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(Handler handler, std::optional<QSslConfiguration> tls, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port);
    quint16 port() const;
    // The next `count` connections are accepted and then left alone: no TLS handshake, no
    // reading, no reply, until the server closes.
    void stallNextConnections(int count);
    // Stops listening and drops every open connection.
    void close();

private:
    void accept(QTcpSocket *socket);
    void serve(QTcpSocket *socket);

    Handler m_handler;
    QTcpServer *m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

QByteArray reasonPhrase(int status);
