// The snapshot client against a Digest implementation that is not ours: Apache httpd with
// mod_auth_digest, started from a private configuration on a loopback port.

#include "net/client_request.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QImage>
#include <QtTest>

#include <unistd.h>

// One server is started for the whole class in initTestCase() and shared by the rows of picture().
// The password in the user file, the realm and the path must agree with what the client sends, or
// every row would be refused.
class TstDigestApache : public QObject
{
    Q_OBJECT

private:
    // Declared before the process so that it is destroyed after it: the directory with the
    // configuration and picture outlives the server that reads them.
    QTemporaryDir m_dir;
    QProcess m_apache;
    quint16 m_port = 0;
    QByteArray m_picture;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the tests of the class too, so a machine without Apache
        // reports no failure.
        if (!QFile::exists(QStringLiteral("/usr/sbin/apache2")))
            QSKIP("apache2 is not installed (scripts/setup installs it)");
        // QTemporaryDir makes a directory only its owner can enter. When the test runs as root the
        // server works as www-data, which must be able to pass through it.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        // Chosen before the configuration is written, since the Listen line and the client must
        // use the same number.
        m_port = freePort();
        const QString root = m_dir.path();
        QDir(root).mkpath(QStringLiteral("docroot/cgi-bin"));
        QDir(root).mkpath(QStringLiteral("run"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The format is given explicitly because the suffix .cgi tells QImage nothing. The file is
        // a plain JPEG, placed under the path the client asks for.
        QVERIFY(image.save(root + QStringLiteral("/docroot/cgi-bin/snapshot.cgi"), "JPG"));
        // Read back from disk because the test compares the encoded bytes, not the pixels.
        m_picture = readFile(root + QStringLiteral("/docroot/cgi-bin/snapshot.cgi"));
        const QByteArray realm = "Login to cam";
        // A line of the user file is user:realm:HA1, where HA1 is the MD5 of user:realm:password.
        // The realm is part of the hash, so the same variable also feeds AuthName below.
        const QByteArray ha1 = QCryptographicHash::hash("admin:" + realm + ":s3cr3t", QCryptographicHash::Md5).toHex();
        writeFile(root + QStringLiteral("/digest.users"), "admin:" + realm + ':' + ha1 + '\n');
        const QByteArray modules = "/usr/lib/apache2/modules/";
        QByteArray config;
        config += "ServerRoot \"" + root.toUtf8() + "\"\n";
        config += "Listen 127.0.0.1:" + QByteArray::number(m_port) + "\n";
        // The pid file, runtime directory and error log all lie under the temporary directory, so
        // this server does not touch those of an Apache installed on the machine.
        config += "PidFile \"" + root.toUtf8() + "/run/httpd.pid\"\n";
        config += "DefaultRuntimeDir \"" + root.toUtf8() + "/run\"\n";
        config += "ErrorLog \"" + root.toUtf8() + "/error.log\"\n";
        config += "TypesConfig /etc/mime.types\n";
        // Each name gives one line, for example mime becomes LoadModule mime_module with the file
        // mod_mime.so.
        for (const char *module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest", "mime"})
            config += QByteArray("LoadModule ") + module + "_module " + modules + "mod_" + module + ".so\n";
        // Only a server started by root can change to another user, so the lines are written just
        // in that case.
        if (geteuid() == 0)
            config += "User www-data\nGroup www-data\n";
        config += "DocumentRoot \"" + root.toUtf8() + "/docroot\"\n";
        config += "<Location /cgi-bin/snapshot.cgi>\n  ForceType image/jpeg\n  AuthType Digest\n  AuthName \"" + realm
                  + "\"\n  AuthDigestProvider file\n  AuthUserFile \"" + root.toUtf8()
                  + "/digest.users\"\n  Require valid-user\n</Location>\n";
        writeFile(root + QStringLiteral("/httpd.conf"), config);
        for (const QString &file : {QStringLiteral("/docroot"), QStringLiteral("/docroot/cgi-bin"), QStringLiteral("/docroot/cgi-bin/snapshot.cgi"), QStringLiteral("/digest.users")})
            QFile::setPermissions(root + file, QFile::permissions(root + file) | QFileDevice::ReadOther | QFileDevice::ExeOther);

        m_apache.setProcessChannelMode(QProcess::MergedChannels);
        // With -DFOREGROUND the server does not detach, so m_apache remains the real server
        // process and cleanupTestCase() can stop it.
        m_apache.start(QStringLiteral("/usr/sbin/apache2"), {QStringLiteral("-f"), root + QStringLiteral("/httpd.conf"), QStringLiteral("-DFOREGROUND")});
        QVERIFY(m_apache.waitForStarted(10000));
        // A started process is not yet a listening one; without this wait the first request could
        // be refused.
        QVERIFY(waitForPort(m_port, 15000));
    }

    void cleanupTestCase()
    {
        // Also covers a server that was skipped or never started. A running one gets 10 seconds to
        // end by itself before it is killed.
        if (m_apache.state() != QProcess::NotRunning) {
            m_apache.terminate();
            if (!m_apache.waitForFinished(10000))
                m_apache.kill();
        }
    }

    void picture_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("picture");
        QTest::newRow("right password") << "s3cr3t" << true;
        QTest::newRow("wrong password") << "wrong" << false;
    }

    void picture()
    {
        QFETCH(QString, password);
        QFETCH(bool, picture);
        ClientRequest client;
        const auto result = awaitTask(client.digestRequest(
            SnapshotHost(QStringLiteral("127.0.0.1:%1").arg(m_port)), QStringLiteral("admin"), password));
        QCOMPARE(result.has_value(), picture);
        // A result may only be dereferenced when a picture is expected; the wrong password must
        // give none.
        if (picture)
            QCOMPARE(*result->bytes(), m_picture);
    }
};

QTEST_GUILESS_MAIN(TstDigestApache)
#include "tst_digest_apache.moc"
