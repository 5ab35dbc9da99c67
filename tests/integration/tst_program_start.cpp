// The real program, started the way an installer would: provisioned with known keys, then
// run until its first page is up. Nothing it writes may hold a secret.

#include "test_support.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {

struct Run
{
    QByteArray output;
    QString firstPage;
};

Run runProgram(const QString &workDir, const QProcessEnvironment &env)
{
    QProcess program;
    program.setWorkingDirectory(workDir);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
    Run run;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && run.firstPage.isEmpty()) {
        program.waitForReadyRead(200);
        run.output += program.readAll();
        const int at = run.output.indexOf("first page shown: ");
        if (at >= 0 && run.output.indexOf('\n', at) > at) {
            const int start = at + int(qstrlen("first page shown: "));
            run.firstPage = QString::fromUtf8(run.output.mid(start, run.output.indexOf('\n', at) - start)).trimmed();
        }
    }
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    run.output += program.readAll();
    return run;
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("residencial.startup.info=true"));
    return env;
}

} // namespace

class TstProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void provisionRejectsMalformedKeys_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray api = testKey(QLatin1Char('k'), 66).toLatin1();
        const QByteArray login = testKey(QLatin1Char('l'), 100).toLatin1();
        QTest::newRow("short api key") << api.left(65) + '\n' + login + '\n';
        QTest::newRow("login key with a space") << api + '\n' + QByteArray(login).replace(5, 1, " ") + '\n';
        QTest::newRow("no login key") << api + '\n';
    }

    void provisionRejectsMalformedKeys()
    {
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        QProcess provision;
        provision.setWorkingDirectory(dir.path());
        provision.setProcessChannelMode(QProcess::MergedChannels);
        provision.start(buildDir() + QStringLiteral("/tools/provision/residencial-salida-provision"), {});
        provision.write(input);
        provision.closeWriteChannel();
        QVERIFY(provision.waitForFinished(20000));
        QVERIFY(provision.exitCode() != 0);
        const QByteArray output = provision.readAll();
        QVERIFY2(!output.contains(input.left(30)), "the key was echoed");
    }

    void startsToSignInWithoutLeakingSecrets()
    {
        QTemporaryDir dir;
        const TestCertificate cert = makeCertificate(dir.path(), QStringLiteral("site"));
        const QString apiKey = testKey(QLatin1Char('P'), 66);
        const QString loginKey = testKey(QLatin1Char('Q'), 100);

        QProcess provision;
        provision.setWorkingDirectory(dir.path());
        provision.setProcessChannelMode(QProcess::MergedChannels);
        provision.start(buildDir() + QStringLiteral("/tools/provision/residencial-salida-provision"),
                        {QStringLiteral("--certificate"), cert.certificatePath});
        provision.write((apiKey + QLatin1Char('\n') + loginKey + QLatin1Char('\n')).toLatin1());
        provision.closeWriteChannel();
        QVERIFY(provision.waitForFinished(20000));
        const QByteArray provisionOutput = provision.readAll();
        QVERIFY2(provision.exitCode() == 0, provisionOutput.constData());

        const Run run = runProgram(dir.path(), programEnvironment());
        QVERIFY2(run.firstPage == QLatin1String("login"), run.output.constData());

        // Everything the two programs wrote: their output and every file in the directory.
        QList<QByteArray> written = {provisionOutput, run.output};
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << readFile(it.next());
        for (const QByteArray &bytes : written) {
            QVERIFY(!bytes.contains(apiKey.toLatin1()));
            QVERIFY(!bytes.contains(loginKey.toLatin1()));
            QVERIFY(!bytes.contains(apiKey.toLatin1().left(24)));
        }
    }

    void unreadableCertificateStopsAtStart()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("deployment.json")),
                  R"({"trustedCertificateFile":"no-such-file.pem"})");
        const Run run = runProgram(dir.path(), programEnvironment());
        QCOMPARE(run.firstPage, QStringLiteral("startupErrorPage"));
    }

    void missingCredentialStoreStopsAtStart()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = programEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        const Run run = runProgram(dir.path(), env);
        QCOMPARE(run.firstPage, QStringLiteral("startupErrorPage"));
    }
};

QTEST_GUILESS_MAIN(TstProgramStart)
#include "tst_program_start.moc"
