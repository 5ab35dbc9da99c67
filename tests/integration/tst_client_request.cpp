// ClientRequest against the simulated site server over real TLS on 127.0.0.1.

#include "net/my_http_overrides.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "test_site.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Drives the HTTP client against a local TLS server and checks both the ApiResponse the caller
// gets and the requests the server recorded. Before each test function and each data row, init()
// resets the server's behaviour, builds new services with a signed-in client and empties the
// request log. A test then sets up one server behaviour, awaits a request and compares the
// outcome. The client is reached through ClientRequest::instance(), so a test that needs other
// limits, another port or no sign-in calls freshClient() again before using it.
class TstClientRequest : public QObject
{
    Q_OBJECT

private:
    // Holds the site's certificate and key, which the redirect test reads again for its second
    // server. Members are destroyed in reverse order, so the services go first, then the server,
    // then this directory.
    QTemporaryDir m_dir;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<Services> m_services;
    ClientRequest &client() { return ClientRequest::instance(); }

    // A client of its own for the test, within `limits`, pointed at the site (at another
    // port when given) and signed in.
    void freshClient(HttpLimits limits = {5000ms, 40000ms}, bool signedIn = true, quint16 otherPort = 0)
    {
        // Dropped before the new ones are built: assigning the new pointer alone would keep the
        // old services alive while the new ones are constructed.
        m_services.reset();
        Services::Options options = siteServices(*m_site, {.limits = {.api = limits}});
        // Zero keeps the site's own port. Another value makes the client talk to a peer the test
        // has set up itself.
        if (otherPort)
            options.serverPort = otherPort;
        m_services = std::make_unique<Services>(options);
        if (!signedIn)
            return;
        // The server has to be set before the token, since setAuthToken() throws
        // ClientRequestError while no server is set.
        client().setCurrentServer(QStringLiteral("127.0.0.1"));
        client().setAuthToken(m_site->issueToken());
    }

    // The recorded requests in order, as "GET vst2". A request to the base URL itself has an empty
    // path and shows as "POST <base>", which is how the tests below recognise a token renewal.
    QList<QByteArray> requestLines() const
    {
        QList<QByteArray> lines;
        for (const RecordedRequest &r : m_site->requests())
            lines << r.method + ' ' + (r.path.isEmpty() ? QByteArray("<base>") : r.path);
        return lines;
    }

private slots:
    void initTestCase()
    {
        m_site = startTestSite(m_dir.path());
        QVERIFY(m_site);
    }

    // Undoes whatever the previous test or row left on the shared server: a fault, a raw reply, a
    // renewal mode or 403s not yet used up. The log is cleared last, so that it holds nothing from
    // the setup and tests can compare it whole.
    void init()
    {
        m_site->setFault(SiteServer::Fault::None);
        m_site->setRawReply({}, 0);
        m_site->setRenewal(SiteServer::Renewal::Grant);
        m_site->forbidNext(0);
        m_site->setVisitors(SiteSim::seedVisitors());
        freshClient();
        m_site->clearRequests();
    }

    void failsBeforeTheServerIsSet()
    {
        // The braces pass a default-constructed HttpLimits, not the 5 s and 40 s of the
        // parameter's own default. With signedIn false the helper returns early, so neither server
        // nor token is set.
        freshClient({}, false);
        QVERIFY_THROWS_EXCEPTION(ClientRequestError, awaitTask(client().get(QStringLiteral("vst2"))));
        QVERIFY_THROWS_EXCEPTION(ClientRequestError, client().setAuthToken(QStringLiteral("x")));
    }

    void baseUrlAndJoining_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The %1 stays in the expected text until the test fills in the port. An empty server
        // still gives a URL, without a host, rather than an error. The base ends in a slash, so a
        // path that starts with one must not produce two.
        QTest::newRow("address") << "10.0.0.5" << "vst2" << "https://10.0.0.5:%1/Data/LUMEQ/CsE/87/vst2";
        QTest::newRow("empty server") << "" << "" << "https://:%1/Data/LUMEQ/CsE/87/";
        QTest::newRow("leading slash collapsed") << "10.0.0.5" << "/vst/L/T/15" << "https://10.0.0.5:%1/Data/LUMEQ/CsE/87/vst/L/T/15";
    }

    void baseUrlAndJoining()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        client().setCurrentServer(server);
        // The port comes from the preferences at run time, so the rows hold for whatever port the
        // services were given.
        QCOMPARE(joinApiUrl(client().baseUrl(), path), expected.arg(Preferences::instance().serverPort()));
    }

    void tokenHeaderOnlyOnceSignedIn()
    {
        freshClient({}, false);
        // Sets the server but no token: a request can now be sent, which is the state the program
        // is in while signing in.
        client().setCurrentServer(QStringLiteral("127.0.0.1"));
        m_site->clearRequests();
        // The sign-in request goes out before there is a token. It must carry the API key in "ptk"
        // and have no "token" header at all, not even an empty one.
        awaitTask(client().post(QStringLiteral("LgniC"), json{{"L", m_site->settings().loginKey.toStdString()}}));
        QVERIFY(!m_site->requests().first().headers.contains("token"));
        QCOMPARE(m_site->requests().first().headers.value("ptk"), m_site->settings().apiKey.toLatin1());

        const QString token = m_site->issueToken();
        client().setAuthToken(token);
        awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(m_site->requests().last().headers.value("token"), token.toUtf8());

        // A client built later starts with the token already assigned.
        client().setCurrentServer(QStringLiteral("127.0.0.1"));
        awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(m_site->requests().last().headers.value("token"), token.toUtf8());
    }

    void repliesBecomeResponses_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("dataKind"); // none, array, object, text
        using F = SiteServer::Fault;
        QTest::newRow("visitor list") << int(F::None) << 200 << "array";
        QTest::newRow("500 with a JSON body") << int(F::Status500) << 500 << "object";
        QTest::newRow("slow but within the limit") << int(F::Slow) << 200 << "array";
        QTest::newRow("malformed JSON stays text") << int(F::MalformedJson) << 200 << "text";
        QTest::newRow("wrong shape is the caller's") << int(F::WrongShape) << 200 << "object";
        // 404 is the client's own answer when no reply arrives; the server sent no status here.
        // The 500 row differs in that a reply did arrive, so its status and body are kept.
        QTest::newRow("connection closed") << int(F::CloseConnection) << 404 << "none";
    }

    void repliesBecomeResponses()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QString, dataKind);
        m_site->setFault(SiteServer::Fault(fault), 300);
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(response.statusCode, status);
        // JSON is looked at before text, and "none" remains when the response holds neither. Any
        // JSON that is not an array counts as "object" here.
        QString kind = QStringLiteral("none");
        if (response.json())
            kind = response.json()->is_array() ? QStringLiteral("array") : QStringLiteral("object");
        else if (response.text())
            kind = QStringLiteral("text");
        QCOMPARE(kind, dataKind);
        // In these rows 404 occurs just for the closed connection, which has no headers to show.
        // The others keep their headers, even the malformed body that ended up as text.
        if (status != 404)
            QVERIFY(response.header(QStringLiteral("Content-Type")).value(0).startsWith(QLatin1String("application/json")));
        else
            QVERIFY(response.headers.isEmpty());
    }

    void transportFailuresBecome404_data()
    {
        QTest::addColumn<QString>("peer"); // refused, tcp-silent, http-silent
        QTest::addColumn<int>("minMs");    // a limit never fires before its time
        QTest::addColumn<int>("maxMs");
        // The bounds belong to the limits the test sets, 1000 ms to connect and 1500 ms for the
        // reply. The upper bounds lie far below the 40 s default, so a limit that was ignored
        // would show.
        QTest::newRow("connection refused") << "refused" << 0 << 3000;
        QTest::newRow("no TLS handshake: connect limit") << "tcp-silent" << 1000 << 4000;
        QTest::newRow("no reply: reply limit") << "http-silent" << 1500 << 5000;
    }

    void transportFailuresBecome404()
    {
        QFETCH(QString, peer);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QTcpServer tcp;
        quint16 port = 0;
        // Listening and closing again yields a port number on which nothing listens any more, so
        // the connection is refused at once.
        if (peer == QLatin1String("refused")) {
            QVERIFY(tcp.listen(QHostAddress::LocalHost));
            port = tcp.serverPort();
            tcp.close();
        } else if (peer == QLatin1String("tcp-silent")) {
            // The system completes the TCP connection for a listening socket, but nothing here
            // answers the TLS handshake. The socket has to stay open until the request ends, hence
            // its place at function scope.
            QVERIFY(tcp.listen(QHostAddress::LocalHost));
            port = tcp.serverPort();
        } else {
            // The port stays 0, so the client reaches the real site and completes TLS. The reply
            // is what fails to come, and the reply limit ends the wait.
            m_site->setFault(SiteServer::Fault::Silent);
        }
        freshClient({1000ms, 1500ms}, true, port);
        QElapsedTimer clock;
        // Started after the client is built, so that the setup does not count towards the minimum.
        clock.start();
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(response.statusCode, 404);
        QVERIFY(!response.hasData());
        QVERIFY2(elapsed >= minMs && elapsed < maxMs, qPrintable(QString::number(elapsed)));
    }

    // Replies that are too large, or that did not arrive whole, are failures without reply:
    // a cut list must never replace the one on screen, and no reply may take memory
    // without bound.
    void brokenRepliesAreTransportFailures_data()
    {
        QTest::addColumn<QByteArray>("wire");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        QTest::newRow("declares 1 GB") << ok + "Content-Length: 1073741824\r\n\r\n[{\"I\":1,";
        // The smallest length that must be refused. The number is derived from the client's own
        // constant, so the row follows the cap if it changes.
        QTest::newRow("declares one byte past the cap")
            << ok + "Content-Length: " + QByteArray::number(kMaxApiReplyBytes + 1) + "\r\n\r\n[";
        // With no length declared, the excess shows only by counting what arrives: the bracket and
        // the padding come to 65537 bytes over the cap.
        QTest::newRow("sends past the cap without a length")
            << ok + "Connection: close\r\n\r\n[" + QByteArray(kMaxApiReplyBytes + 64 * 1024, ' ');
        // The 47 bytes sent are a complete JSON list, so parsing would succeed. The declared 400
        // is the one sign that something is missing.
        QTest::newRow("shorter than declared, then closed")
            << ok + "Content-Length: 400\r\n\r\n[{\"I\":4711,\"IP\":1,\"N\":\"Ana\",\"FI\":\"2024-05-01\"}]";
        // A cut reply loses its status too: the caller sees 404, not 500.
        QTest::newRow("a 500 shorter than declared")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{}");
        // Chunk sizes are hexadecimal, so "100" announces 256 bytes, of which 9 follow. The
        // closing zero-size chunk is absent as well.
        QTest::newRow("a chunk cut short")
            << ok + "Transfer-Encoding: chunked\r\n\r\n100\r\n[{\"I\":1}]";
    }

    void brokenRepliesAreTransportFailures()
    {
        QFETCH(QByteArray, wire);
        m_site->setRawReply(wire);
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(response.statusCode, 404);
        QVERIFY(!response.hasData());
    }

    // The counterpart of the cut replies: without a length or chunks, HTTP/1.1 lets the closing of
    // the connection mark the end of the body. Treating each close as a failure would reject this
    // valid reply.
    void aReplyEndedByClosingIsWhole()
    {
        m_site->setRawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[1,2]");
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.json());
        QCOMPARE(*response.json(), json::array({1, 2}));
    }

    // A peer that takes the connection and never completes TLS costs one request its
    // connect limit; the next request opens a fresh connection and gets through.
    void aStuckConnectionIsLeftBehind()
    {
        freshClient({1000ms, 3000ms});
        m_site->stallNextConnections(1);
        // The stalled connection uses up the 1000 ms connect limit and gives 404. The two requests
        // after it show that the client has recovered and stays recovered.
        QCOMPARE(awaitTask(client().get(QStringLiteral("vst2"))).statusCode, 404);
        QCOMPARE(awaitTask(client().get(QStringLiteral("vst2"))).statusCode, 200);
        QCOMPARE(awaitTask(client().get(QStringLiteral("vst2"))).statusCode, 200);
    }

    // The API key and the token never travel to another origin, and another origin's reply
    // is never taken as the site server's.
    void redirectsStayWithTheSiteServer_data()
    {
        QTest::addColumn<QString>("where"); // same, other port, plain http
        QTest::addColumn<int>("status");
        QTest::newRow("same origin: followed") << "same" << 200;
        QTest::newRow("another port: refused") << "other" << 404;
        QTest::newRow("plain http: refused") << "http" << 404;
    }

    void redirectsStayWithTheSiteServer()
    {
        QFETCH(QString, where);
        QFETCH(int, status);
        SiteSettings settings = m_site->settings();
        // Port 0 gives the second server a port of its own; the copied settings would otherwise
        // have it compete for the site's. The real number is read from port() after start().
        settings.apiPort = 0;
        // Same certificate as the site server, so that only the origin tells them apart.
        SiteServer other(settings, m_dir.filePath(QStringLiteral("site-cert.pem")), m_dir.filePath(QStringLiteral("site-key.pem")));
        QVERIFY(other.start());
        QString location;
        if (where == QLatin1String("same"))
            location = QStringLiteral("https://127.0.0.1:%1/Data/LUMEQ/CsE/87/vst2").arg(m_site->port());
        else if (where == QLatin1String("other"))
            location = QStringLiteral("https://127.0.0.1:%1/Data/LUMEQ/CsE/87/vst2").arg(other.port());
        else
            location = QStringLiteral("http://127.0.0.1:%1/Data/LUMEQ/CsE/87/vst2").arg(other.port());
        // The count of 1 spends the redirect on the first request. In the "same" row the location
        // is the URL just asked for, so an unlimited redirect would answer the followed request
        // with itself.
        m_site->setRawReply("HTTP/1.1 302 Found\r\nLocation: " + location.toLatin1() + "\r\nContent-Length: 0\r\n\r\n", 1);
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(response.statusCode, status);
        // Holds for each row: a 404 alone would not prove that the keys stayed home, since the
        // request might have been sent and its reply discarded.
        QVERIFY(other.requests().isEmpty());
        if (status == 200) {
            QCOMPARE(requestLines(), (QList<QByteArray>{"GET vst2", "GET vst2"}));
            QCOMPARE(m_site->requests().last().headers.value("ptk"), m_site->settings().apiKey.toLatin1());
        }
    }

    void renewalRetriesWithTheSameMethodAndBody_data()
    {
        QTest::addColumn<bool>("isPost");
        QTest::newRow("GET vst2") << false;
        QTest::newRow("POST LgniC repeated as POST") << true;
    }

    void renewalRetriesWithTheSameMethodAndBody()
    {
        QFETCH(bool, isPost);
        const QString before = client().token();
        // One 403 gives three requests: the refused one, a POST to the base URL for a new token,
        // and the repeat. For the POST row the log reads "POST LgniC", "POST <base>", "POST
        // LgniC".
        m_site->forbidNext(1);
        const json body = {{"L", m_site->settings().loginKey.toStdString()}};
        const ApiResponse response = isPost ? awaitTask(client().post(QStringLiteral("LgniC"), body))
                                            : awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(response.statusCode, 200);
        const QByteArray verb = isPost ? "POST" : "GET";
        const QByteArray path = isPost ? "LgniC" : "vst2";
        QCOMPARE(requestLines(), (QList<QByteArray>{verb + ' ' + path, "POST <base>", verb + ' ' + path}));

        const auto records = m_site->requests();
        // The renewal has a body of its own, an empty JSON object, and does not carry the body of
        // the refused request. It is sent with the old token; just the repeat has the new one.
        QCOMPARE(records[1].body, QByteArray("{}"));
        QCOMPARE(records[1].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(records[1].headers.value("token"), before.toUtf8());
        QVERIFY(client().token() != before);
        QCOMPARE(records[2].headers.value("token"), client().token().toUtf8());
        QCOMPARE(records[2].body, records[0].body);
    }

    // An exit refused for an expired token is sent again, once, byte for byte.
    void multipartIsRepeatedWithTheSameBytes()
    {
        const QString before = client().token();
        m_site->forbidNext(1);
        MultipartForm form;
        form.addField(QStringLiteral("I"), QStringLiteral("4711"));
        // The length is given because the bytes are not text: two for the escapes and seven for
        // "picture" make 9.
        form.addFile(QStringLiteral("Im"), QStringLiteral("imagen.jpg"), QByteArray("\xff\xd8picture", 9));
        const ApiResponse response = awaitTask(client().post(QStringLiteral("Salida2"), json::object(), form));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(requestLines(), (QList<QByteArray>{"POST Salida2", "POST <base>", "POST Salida2"}));
        const auto records = m_site->requests();
        // Renewal after a multipart request differs from the JSON case: the body is empty, yet the
        // content type is still the form's, boundary included.
        QVERIFY(records[1].body.isEmpty());
        QCOMPARE(records[1].headers.value("content-type"), form.contentType());
        QVERIFY(client().token() != before);
        QCOMPARE(records[2].headers.value("token"), client().token().toUtf8());
        // The content type contains the boundary, so a form encoded anew for the repeat, with
        // another boundary, would fail here and in the body comparison.
        QCOMPARE(records[2].headers.value("content-type"), records[0].headers.value("content-type"));
        QCOMPARE(records[2].body, records[0].body);
        QCOMPARE(m_site->exitPicture(4711), QByteArray("\xff\xd8picture", 9));
    }

    void badRenewalLeavesThe403_data()
    {
        QTest::addColumn<int>("renewal");
        // Three ways for a renewal to yield no usable token: the member is absent, it has the
        // wrong type, or the request itself fails.
        QTest::newRow("no member under the empty name") << int(SiteServer::Renewal::MissingMember);
        QTest::newRow("a number under the empty name") << int(SiteServer::Renewal::NumberMember);
        QTest::newRow("renewal refused") << int(SiteServer::Renewal::Refuse500);
    }

    void badRenewalLeavesThe403()
    {
        QFETCH(int, renewal);
        const QString before = client().token();
        m_site->setRenewal(SiteServer::Renewal(renewal));
        m_site->forbidNext(1);
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        // The caller gets the original 403 with its JSON body, not the renewal's outcome. The old
        // token stays in place, and the log shows no repeat, which could only be refused again.
        QCOMPARE(response.statusCode, 403);
        QVERIFY(response.json());
        QCOMPARE(client().token(), before);
        QCOMPARE(requestLines(), (QList<QByteArray>{"GET vst2", "POST <base>"}));
    }

    void a403OnTheRetryIsNotRenewedAgain()
    {
        // The renewal does not use up one of the two refusals; both fall on the GETs. The repeat's
        // 403 goes to the caller, which keeps a server that refuses everything from causing an
        // endless loop.
        m_site->forbidNext(2);
        const ApiResponse response = awaitTask(client().get(QStringLiteral("vst2")));
        QCOMPARE(response.statusCode, 403);
        QCOMPARE(requestLines(), (QList<QByteArray>{"GET vst2", "POST <base>", "GET vst2"}));
    }

    void concurrent403sAreRenewedOneAfterTheOther()
    {
        m_site->expireTokens();
        // Both requests are started before either is awaited, so both are under way with the
        // expired token.
        auto first = client().get(QStringLiteral("vst2"));
        auto second = client().get(QStringLiteral("vst/L/T/4711"));
        const ApiResponse a = awaitTask(std::move(first));
        const ApiResponse b = awaitTask(std::move(second));
        QCOMPARE(a.statusCode, 200);
        QCOMPARE(b.statusCode, 200);
        const QList<QByteArray> lines = requestLines();
        // Two refused requests, two renewals and two repeats. The second request renews for itself
        // even though the first has already obtained a new token.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.count("POST <base>"), 2);
        // The second renewal starts only once the first failure has been retried.
        const qsizetype firstRenewal = lines.indexOf("POST <base>");
        const qsizetype secondRenewal = lines.lastIndexOf("POST <base>");
        // With the order GET, GET, renewal, GET, renewal, GET the indexes are 2 and 4, and 4 > 3
        // holds. Renewals sent back to back would sit at 2 and 3 and fail.
        QVERIFY(secondRenewal > firstRenewal + 1);
        QVERIFY(lines[firstRenewal + 1] != "POST <base>");
    }

    void jsonBodyCarriesItsTypeAndLength()
    {
        awaitTask(client().post(QStringLiteral("LgniC"), json{{"L", "x"}}));
        const RecordedRequest r = m_site->requests().last();
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("content-length"), QByteArray::number(r.body.size()));
        // The exact text matters: the JSON is written compactly, without spaces, so the length
        // header must be 9.
        QCOMPARE(r.body, QByteArray(R"({"L":"x"})"));
    }

    void multipartCarriesItsParts()
    {
        MultipartForm form;
        form.addField(QStringLiteral("I"), QStringLiteral("4712"));
        form.addFile(QStringLiteral("Im"), QStringLiteral("imagen.jpg"), QByteArray("\xff\xd8jpeg\x00bytes", 11));
        const ApiResponse response = awaitTask(client().post(QStringLiteral("Salida2"), json::object(), form));
        QCOMPARE(response.statusCode, 200);
        const RecordedRequest r = m_site->requests().last();
        // Just the prefix is compared, because the boundary after it is the form's own choice.
        QVERIFY(r.headers.value("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(r.headers.value("content-length"), QByteArray::number(r.body.size()));
        QCOMPARE(r.parts.size(), 2);
        QCOMPARE(r.parts[0].name, QByteArray("I"));
        QCOMPARE(r.parts[0].body, QByteArray("4712"));
        QCOMPARE(r.parts[1].fileName, QByteArray("imagen.jpg"));
        // addFile() is given no type, and the ".jpg" in the name does not change the one sent.
        QCOMPARE(r.parts[1].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(m_site->exitPicture(4712), QByteArray("\xff\xd8jpeg\x00bytes", 11));
    }

    void bodyDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The content type decides, not the look of the body: parameters such as a charset are
        // ignored and a "+json" suffix counts as JSON, while "[1]" without a type stays text. An
        // empty body is empty text even when declared as JSON, not a parse error.
        QTest::newRow("application/json") << QByteArray("[1]") << QByteArray("application/json; charset=utf-8") << "json" << "";
        QTest::newRow("text/json") << QByteArray("{}") << QByteArray("text/json") << "json" << "";
        QTest::newRow("+json") << QByteArray("{\"a\":1}") << QByteArray("application/problem+json") << "json" << "";
        QTest::newRow("empty JSON body is empty text") << QByteArray() << QByteArray("application/json") << "text" << "";
        QTest::newRow("plain text") << QByteArray("hola") << QByteArray("text/plain") << "text" << "hola";
        // The literal is split because a hex escape takes in every hex digit that follows, and "b"
        // is one. The invalid byte becomes a single U+FFFD and the rest of the text survives.
        QTest::newRow("malformed UTF-8 replaced") << QByteArray("a\xff" "b") << QByteArray("text/plain") << "text" << QStringLiteral("a\uFFFDb");
        QTest::newRow("no content type") << QByteArray("[1]") << QByteArray() << "text" << "[1]";
    }

    void bodyDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // Calls the decoder directly, with no server involved. Rows that expect JSON check just
        // the alternative held, so their text column stays empty.
        const ApiResponse::Data data = decodeBody(body, contentType, BodyDecoding::JsonOrText);
        if (kind == QLatin1String("json")) {
            QVERIFY(std::holds_alternative<ApiResponse::Json>(data));
        } else {
            QVERIFY(std::holds_alternative<QString>(data));
            QCOMPARE(std::get<QString>(data), text);
        }
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc is included below because the
// class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TstClientRequest)
#include "tst_client_request.moc"
