// The certificate policy against a real HTTPS server on 127.0.0.1.

#include "net/my_http_overrides.h"
#include "test_support.h"

#include <QNetworkReply>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

namespace {

// Answers every request on a connection with a small 200 reply, keeping it open.
class TinyHttpsServer : public QObject
{
public:
    explicit TinyHttpsServer(const TestCertificate &identity, quint16 port = 0)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity.certificate);
        config.setPrivateKey(identity.key);
        m_server.setSslConfiguration(config);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QIODevice::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    if (request.contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
                });
            }
        });
        m_server.setHandshakeTimeout(5000);
        QVERIFY(m_server.listen(QHostAddress::LocalHost, port));
    }
    ~TinyHttpsServer() override { close(); }

    void close()
    {
        m_server.close();
        for (const auto &socket : std::as_const(m_sockets)) {
            if (socket)
                socket->abort();
        }
        m_sockets.clear();
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

QNetworkReply::NetworkError fetch(QNetworkAccessManager &client, quint16 port)
{
    QNetworkReply *reply = client.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(15000))
        return QNetworkReply::TimeoutError;
    const auto error = reply->error();
    reply->deleteLater();
    return error;
}

} // namespace

class TstCertificatePolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_site = makeCertificate(m_dir.path(), QStringLiteral("site"));
        m_other = makeCertificate(m_dir.path(), QStringLiteral("other"));
    }

    void acceptsOnlyThePinnedCertificate_data()
    {
        QTest::addColumn<QString>("pinned"); // "", "site" or "other"
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no trusted file: self-signed refused") << "" << false;
        QTest::newRow("trusted file holds the server's certificate") << "site" << true;
        QTest::newRow("trusted file holds another certificate") << "other" << false;
    }

    void acceptsOnlyThePinnedCertificate()
    {
        QFETCH(QString, pinned);
        QFETCH(bool, accepted);
        TinyHttpsServer server(m_site);
        std::optional<QSslCertificate> trusted;
        if (pinned == QLatin1String("site"))
            trusted = m_site.certificate;
        else if (pinned == QLatin1String("other"))
            trusted = m_other.certificate;
        const MyHttpOverrides policy(trusted);
        std::unique_ptr<QNetworkAccessManager> client(policy.createHttpClient());
        // The installer reads why in the log (the guard reads only that it failed).
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TLS rechazado con 127\\.0\\.0\\.1:%1: .*self.signed")
                                                                      .arg(server.port()), QRegularExpression::CaseInsensitiveOption));
        const auto error = fetch(*client, server.port());
        QCOMPARE(error == QNetworkReply::NoError, accepted);
        if (!accepted)
            QCOMPARE(error, QNetworkReply::SslHandshakeFailedError);
    }

    // Once a connection to the pinned server was accepted, a reconnection on the same client
    // to a server with another certificate must still be refused.
    void acceptanceIsNotRememberedForOtherCertificates()
    {
        const MyHttpOverrides policy(m_site.certificate);
        std::unique_ptr<QNetworkAccessManager> client(policy.createHttpClient());
        quint16 port = 0;
        {
            TinyHttpsServer pinnedServer(m_site);
            port = pinnedServer.port();
            QCOMPARE(fetch(*client, port), QNetworkReply::NoError);
            QCOMPARE(fetch(*client, port), QNetworkReply::NoError);
        }
        TinyHttpsServer impostor(m_other, port);
        QVERIFY(fetch(*client, port) != QNetworkReply::NoError);
    }

    void plainHttpIsUntouched()
    {
        const MyHttpOverrides policy(m_site.certificate);
        std::unique_ptr<QNetworkAccessManager> client(policy.createHttpClient());
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&server] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QIODevice::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
        });
        QNetworkReply *reply = client->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("ok"));
        delete reply;
    }

private:
    QTemporaryDir m_dir;
    TestCertificate m_site;
    TestCertificate m_other;
};

QTEST_GUILESS_MAIN(TstCertificatePolicy)
#include "tst_certificate_policy.moc"
