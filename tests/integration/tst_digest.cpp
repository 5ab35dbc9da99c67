// The camera snapshot client against the simulated camera's Digest endpoint on 127.0.0.1.

#include "camera_snapshot_server.h"
#include "net/client_request.h"
#include "net/digest_challenge.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;

// Works from the inside out: the hash, the client nonce, the parsing and choosing of challenges
// and the Authorization header are checked as plain functions first, then the whole exchange runs
// over a socket. When an exchange test fails, the earlier ones tell whether a building block is at
// fault.
class TstDigest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientRequest> m_client;
    ClientRequest &client() { return *m_client; }

private slots:
    // Qt Test calls init() and cleanup() around each data row, so no row sees a connection or
    // other state left in the client by the one before.
    void init() { m_client = std::make_unique<ClientRequest>(); }
    void cleanup() { m_client.reset(); }

    void md5Vectors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // RFC 1321, appendix A.5
        QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << "a" << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << "message digest" << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz" << "c3fcd3d76192e4007dfb496cca67e13b";
        // The expected value is the hash of the two bytes c3 b1, the UTF-8 form of the letter.
        // Hashing its single Latin-1 byte f1 would give another digest and fail.
        QTest::newRow("UTF-8 bytes") << QStringLiteral("ñ") << QString::fromLatin1(QCryptographicHash::hash("\xc3\xb1", QCryptographicHash::Md5).toHex());
    }

    void md5Vectors()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(ClientRequest::md5Hash(text), digest);
    }

    void clientNonceForm()
    {
        // Exactly 16 lowercase hex digits are required, the same form againstTheCamera() looks for
        // in the cnonce of the header sent.
        static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
        const QString first = ClientRequest::_computeNonce();
        QVERIFY(hex16.match(first).hasMatch());
        // Two nonces in a row must differ; a constant one would pass the check of the form.
        QVERIFY(first != ClientRequest::_computeNonce());
    }

    void challengePieces_data()
    {
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<QString>("realm");
        QTest::addColumn<QString>("qop");
        QTest::addColumn<QString>("nonce");
        QTest::newRow("usual") << R"(Digest realm="Login to cam", qop="auth", nonce="abc123")" << "Login to cam" << "auth" << "abc123";
        // The result depends on the position of the pieces. The first piece is Digest qop="auth",
        // and what is left of it without " qop=" and the quotes is Digestauth; the realm, not
        // being first, keeps its leading " realm=". againstTheCamera() has the matching row, where
        // such a challenge ends without a picture.
        QTest::newRow("realm not first") << R"(Digest qop="auth", realm="Login to cam", nonce="n1")" << " realm=Login to cam" << "Digestauth" << "n1";
        // The comma splits the challenge even inside quotes: the realm ends at Cam, and the rest,
        // gate, is dropped without disturbing qop and nonce.
        QTest::newRow("realm with a comma is cut") << R"(Digest realm="Cam, gate", qop="auth", nonce="n2")" << "Cam" << "auth" << "n2";
        QTest::newRow("no qop") << R"(Digest realm="r", nonce="n3")" << "r" << "" << "n3";
        QTest::newRow("opaque, algorithm and stale ignored")
            << R"(Digest realm="r", qop="auth", nonce="n4", opaque="zz", algorithm=MD5, stale=FALSE)" << "r" << "auth" << "n4";
        // A repeated name is not an error: the last value replaces the earlier one, so "old"
        // becomes "new".
        QTest::newRow("a later piece overwrites") << R"(Digest realm="r", nonce="old", nonce="new")" << "r" << "" << "new";
    }

    void challengePieces()
    {
        QFETCH(QString, challenge);
        QFETCH(QString, realm);
        QFETCH(QString, qop);
        QFETCH(QString, nonce);
        const DigestChallenge parsed = DigestChallenge::parse(challenge);
        QCOMPARE(parsed.realm, realm);
        QCOMPARE(parsed.qop, qop);
        QCOMPARE(parsed.nonce, nonce);
    }

    // Each list entry is one header field, and a field may hold several challenges joined by
    // commas. The chosen text must be the Digest challenge exactly as sent, because
    // DigestChallenge::parse() depends on where its pieces stand.
    void challengeChosen_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("chosen");
        const QString digest = QStringLiteral(R"(Digest realm="Login to cam", qop="auth", nonce="abc123")");
        QTest::newRow("one Digest challenge, as sent") << QStringList{digest} << digest;
        QTest::newRow("Basic joined after") << QStringList{digest + R"(, Basic realm="cam")"} << digest;
        QTest::newRow("Basic joined before") << QStringList{R"(Basic realm="cam", )" + digest} << digest;
        // The comma and the word Digest inside the quotes must not start a new challenge, or the
        // choice would begin at Digest b.
        QTest::newRow("a quoted comma in the other challenge") << QStringList{R"(Basic realm="a, Digest b", )" + digest} << digest;
        QTest::newRow("separate fields") << QStringList{R"(Basic realm="cam")", digest} << digest;
        // Negotiate has no name=value after it, so the comma that follows must be read as the end
        // of a whole challenge.
        QTest::newRow("a scheme without parameters first") << QStringList{QStringLiteral("Negotiate, ") + digest} << digest;
        QTest::newRow("scheme name in any case") << QStringList{R"(Basic realm="x", digest realm="r", nonce="n")"} << R"(digest realm="r", nonce="n")";
        // Without a Digest challenge the first one is returned, cut off before Bearer. With no
        // fields at all the answer is an empty string.
        QTest::newRow("no Digest: the first one") << QStringList{R"(Basic realm="cam", Bearer realm="x")"} << R"(Basic realm="cam")";
        QTest::newRow("none") << QStringList{} << "";
    }

    void challengeChosen()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, chosen);
        QCOMPARE(chooseDigestChallenge(fields), chosen);
    }

    // A fixed cnonce makes the header predictable, so it can be compared whole. The response is
    // built by hand: HA1 from user, realm and password, HA2 from method and path, then MD5 over
    // HA1, nonce, count, cnonce, qop and HA2 joined by colons.
    void authorizationTemplate()
    {
        const DigestChallenge challenge{QStringLiteral("Login to cam"), QStringLiteral("auth"), QStringLiteral("abc123")};
        const QString cnonce = QStringLiteral("0123456789abcdef");
        const QString ha1 = ClientRequest::md5Hash(QStringLiteral("admin:Login to cam:pw"));
        const QString ha2 = ClientRequest::md5Hash(QStringLiteral("GET:/cgi-bin/snapshot.cgi"));
        const QString response = ClientRequest::md5Hash(ha1 + QStringLiteral(":abc123:00000002:") + cnonce + QStringLiteral(":auth:") + ha2);
        // The count 00000002 here must be the one hashed into the response above, or a server
        // would compute a different value. qop and nc are written without quotes, unlike the other
        // fields.
        QCOMPARE(digestAuthorization(QStringLiteral("admin"), challenge, cnonce, QStringLiteral("pw")),
                 QStringLiteral("Digest username=\"admin\", realm=\"Login to cam\", nonce=\"abc123\", uri=\"/cgi-bin/snapshot.cgi\", response=\"%1\", qop=auth, nc=00000002, cnonce=\"%2\"")
                     .arg(response, cnonce));
    }

    void againstTheCamera_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("picture");
        // One request means that the camera never asked for credentials; two means the challenge
        // and the single answer to it. No row allows a third, so a wrong password is not tried
        // again.
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("user");
        using M = CameraSnapshotServer::Mode;
        using S = CameraSnapshotServer::SecondChallenge;
        QTest::newRow("right password") << int(M::Digest) << int(S::None) << "p@ss:w0rd" << true << 2 << "admin";
        QTest::newRow("Digest, then Basic") << int(M::Digest) << int(S::BasicAfter) << "p@ss:w0rd" << true << 2 << "admin";
        QTest::newRow("Basic, then Digest") << int(M::Digest) << int(S::BasicBefore) << "p@ss:w0rd" << true << 2 << "admin";
        QTest::newRow("wrong password: 401 twice") << int(M::Digest) << int(S::None) << "wrong" << false << 2 << "admin";
        // An answer of 200 to the first request, without a challenge, gives no result, and no
        // second request follows.
        QTest::newRow("200 without a challenge") << int(M::NoChallenge) << int(S::None) << "p@ss:w0rd" << false << 1 << "admin";
        QTest::newRow("challenge without qop") << int(M::NoQop) << int(S::None) << "p@ss:w0rd" << false << 2 << "admin";
        QTest::newRow("realm not first") << int(M::RealmNotFirst) << int(S::None) << "p@ss:w0rd" << false << 2 << "admin";
        // Half a JPEG must never become an exit's picture, nor 1 GB the program's memory.
        QTest::newRow("picture cut short") << int(M::CutPicture) << int(S::None) << "p@ss:w0rd" << false << 2 << "admin";
        QTest::newRow("picture declared 1 GB") << int(M::HugePicture) << int(S::None) << "p@ss:w0rd" << false << 2 << "admin";
        // A quote or a backslash in the user name is written escaped in the quoted-string, and
        // the camera that knows that user answers with the picture.
        QTest::newRow("a user with a quote and a backslash") << int(M::Digest) << int(S::None) << "p@ss:w0rd" << true << 2
                                                             << "ca\"ma\\ra";
    }

    void againstTheCamera()
    {
        QFETCH(int, mode);
        QFETCH(int, second);
        QFETCH(QString, password);
        QFETCH(bool, picture);
        QFETCH(int, requests);
        QFETCH(QString, user);
        // The camera knows the user of the row but a fixed password, so only the password column
        // can make the credentials differ. That password contains a colon, the separator used in
        // the hashed text.
        CameraSnapshotServer camera(user, QStringLiteral("p@ss:w0rd"));
        QVERIFY(camera.start(0));
        // The table carries the enums as int, so they are cast back here. Both settings must be in
        // place before the request below.
        camera.setMode(CameraSnapshotServer::Mode(mode));
        camera.setSecondChallenge(CameraSnapshotServer::SecondChallenge(second));
        const auto result = awaitTask(client().digestRequest(SnapshotHost(QStringLiteral("127.0.0.1:%1").arg(camera.port())),
                                                             user, password));
        QCOMPARE(result.has_value(), picture);
        QCOMPARE(camera.requestCount(), requests);
        if (picture) {
            QCOMPARE(result->statusCode, 200);
            QVERIFY(result->bytes());
            // The bytes must equal the picture the camera last sent, and the next check makes sure
            // they also decode as an image.
            QCOMPARE(*result->bytes(), camera.lastPicture());
            QVERIFY(!QImage::fromData(*result->bytes()).isNull());
        }
        // The pattern spells out admin, so the row with an escaped user name is left out, and with
        // a single request there is no Authorization to look at. qop may be empty in it, to fit
        // the challenge without qop.
        if (requests == 2 && user == QLatin1String("admin")) {
            static const QRegularExpression form(QStringLiteral(
                "^Digest username=\"admin\", realm=\"[^\"]*\", nonce=\"[0-9a-f]+\", uri=\"/cgi-bin/snapshot.cgi\", "
                "response=\"[0-9a-f]{32}\", qop=[^,]*, nc=00000002, cnonce=\"[0-9a-f]{16}\"$"));
            QVERIFY2(form.match(QString::fromUtf8(camera.lastAuthorization())).hasMatch(), camera.lastAuthorization().constData());
        }
    }

    void unreachableCameraGivesNothing_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refused") << false;
        QTest::newRow("accepts and says nothing") << true;
    }

    void unreachableCameraGivesNothing()
    {
        QFETCH(bool, silent);
        m_client.reset();
        // Replaces the client made by init() with one whose snapshot limits are 1000 ms, so that
        // the silent case ends quickly.
        m_client = std::make_unique<ClientRequest>(ClientRequest::Limits{.snapshot = {1000ms, 1000ms}});
        QTcpServer tcp;
        QVERIFY(tcp.listen(QHostAddress::LocalHost));
        const quint16 port = tcp.serverPort();
        // Listening first obtains a free port. Closing it again makes a connection to that port be
        // refused; left open, the connection succeeds but no answer ever comes.
        if (!silent)
            tcp.close();
        QElapsedTimer clock;
        clock.start();
        const auto result = awaitTask(client().digestRequest(SnapshotHost(QStringLiteral("127.0.0.1:%1").arg(port)),
                                                             QStringLiteral("admin"), QStringLiteral("pw")));
        QVERIFY(!result);
        // The bound is well above the 1000 ms limits, so a slow machine passes while a client that
        // ignores them does not.
        QVERIFY(clock.elapsed() < 5000);
    }
};

QTEST_MAIN(TstDigest)
#include "tst_digest.moc"
