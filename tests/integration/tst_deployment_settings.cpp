/*
 * Checks what DeploymentSettings makes of its two sources: deployment.json, read by loadFile(),
 * and two keys held in the credential store, read by loadKeys(). Each test is a pair: a _data slot
 * builds a table, and the slot of the same name runs once per row. The file has to be in the
 * ScopedWorkDir before loadFile(), which takes no path. The rows sort bad input into two kinds:
 * unreadable JSON, an unusable certificate or a bad key ends up in problems(), while a bad
 * optional setting only logs a warning and falls back to its default.
 */
#include "config/credential_store.h"
#include "config/deployment_settings.h"
#include "test_support.h"

#include <QtTest>

#include <QCoroTask>

class TstDeploymentSettings : public QObject
{
    Q_OBJECT

private slots:
    void keyValidation_data();
    void keyValidation();
    void loadFile_data();
    void loadFile();
    void keysFromStore_data();
    // Qt Test pairs a table with its test by name, so this one may stand between the two halves of
    // keysFromStore.
    void fullscreenAndUnknownSettings_data();
    void fullscreenAndUnknownSettings();
    void keysFromStore();
    void boothName_data();
    void boothName();
};

// Each row breaks one rule at a time: the length must match exactly, and each character must be
// printable ASCII other than a space.
void TstDeploymentSettings::keyValidation_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
    QTest::newRow("66 printable") << testKey(QLatin1Char('k'), 66) << 66 << true;
    QTest::newRow("100 printable") << testKey(QLatin1Char('L'), 100) << 100 << true;
    QTest::newRow("one short") << testKey(QLatin1Char('k'), 65) << 66 << false;
    QTest::newRow("one long") << testKey(QLatin1Char('k'), 67) << 66 << false;
    // One character is swapped for another, so the length stays 66 and only the space can be the
    // reason for refusal. The next row does the same with a letter above 0x7e.
    QTest::newRow("space inside") << QString(testKey(QLatin1Char('k'), 66)).replace(10, 1, QLatin1Char(' ')) << 66 << false;
    QTest::newRow("non-ASCII inside") << QString(testKey(QLatin1Char('k'), 66)).replace(3, 1, QChar(0xf1)) << 66 << false;
    // The two ends of the accepted range, 0x7e and 0x21, 33 of each to make up the 66.
    QTest::newRow("tilde and bang are fine") << QString(33, QLatin1Char('~')) + QString(33, QLatin1Char('!')) << 66 << true;
}

void TstDeploymentSettings::keyValidation()
{
    QFETCH(QString, key);
    QFETCH(int, length);
    QFETCH(bool, valid);
    QCOMPARE(DeploymentSettings::isValidKey(key, length), valid);
}

// A certificate is optional: no file or an empty path is no problem and pins nothing. Once a path
// is given, it must lead to a readable certificate.
void TstDeploymentSettings::loadFile_data()
{
    QTest::addColumn<QString>("fileContent"); // "-" means no deployment.json
    QTest::addColumn<QString>("certificate"); // "valid", "garbage" or "" (not created)
    QTest::addColumn<bool>("problem");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("no file") << "-" << "" << false << false;
    QTest::newRow("empty path") << R"({"trustedCertificateFile":""})" << "" << false << false;
    QTest::newRow("valid PEM") << R"({"trustedCertificateFile":"server.pem"})" << "valid" << false << true;
    QTest::newRow("missing certificate file") << R"({"trustedCertificateFile":"server.pem"})" << "" << true << false;
    QTest::newRow("not a certificate") << R"({"trustedCertificateFile":"server.pem"})" << "garbage" << true << false;
    // The certificate is valid in this row and the next, so the problem can come only from
    // deployment.json itself.
    QTest::newRow("not JSON") << "trustedCertificateFile=server.pem" << "valid" << true << false;
    QTest::newRow("path not text") << R"({"trustedCertificateFile":5})" << "valid" << true << false;
}

void TstDeploymentSettings::loadFile()
{
    QFETCH(QString, fileContent);
    QFETCH(QString, certificate);
    QFETCH(bool, problem);
    QFETCH(bool, pinned);

    ScopedWorkDir dir;
    if (fileContent != QLatin1String("-"))
        writeFile(dir.filePath(QStringLiteral("deployment.json")), fileContent.toUtf8());
    // Stays null unless the row makes a certificate; it is compared only in rows that expect one
    // pinned.
    QSslCertificate expected;
    if (certificate == QLatin1String("valid")) {
        const TestCertificate made = makeCertificate(dir.path(), QStringLiteral("made"));
        // Copied to the name that deployment.json gives, since makeCertificate() chooses its own
        // file name.
        QFile::copy(made.certificatePath, dir.filePath(QStringLiteral("server.pem")));
        expected = made.certificate;
    } else if (certificate == QLatin1String("garbage")) {
        // The file exists but holds no certificate, which sets this case apart from a missing
        // file.
        writeFile(dir.filePath(QStringLiteral("server.pem")), "-----BEGIN NOTHING-----\n");
    }

    DeploymentSettings settings;
    settings.loadFile();
    QCOMPARE(!settings.problems().isEmpty(), problem);
    // Must come before the comparison below: a failed QCOMPARE leaves the test, so an empty
    // optional is never dereferenced.
    QCOMPARE(settings.trustedCertificate().has_value(), pinned);
    if (pinned)
        QCOMPARE(settings.trustedCertificate()->toDer(), expected.toDer());
}

void TstDeploymentSettings::keysFromStore_data()
{
    QTest::addColumn<QString>("apiKey");   // empty: leave the entry as it is
    QTest::addColumn<QString>("loginKey");
    QTest::addColumn<int>("problems");
    const QString goodApi = testKey(QLatin1Char('a'), 66);
    const QString goodLogin = testKey(QLatin1Char('b'), 100);
    QTest::newRow("both valid") << goodApi << goodLogin << 0;
    QTest::newRow("api key too short") << goodApi.left(60) << goodLogin << 1;
    QTest::newRow("login key with a space") << goodApi << QString(goodLogin).replace(50, 1, QLatin1Char(' ')) << 1;
    // The two good keys change places: 100 characters where 66 are due, and 66 where 100 are due.
    // Each entry is counted as its own problem.
    QTest::newRow("both wrong") << goodLogin << goodApi << 2;
}

void TstDeploymentSettings::keysFromStore()
{
    QFETCH(QString, apiKey);
    QFETCH(QString, loginKey);
    QFETCH(int, problems);

    ScopedWorkDir dir;
    // Both entries are written for every row, so no row depends on keys that an earlier one left
    // in the store.
    awaitTask(CredentialStore::write(DeploymentSettings::apiKeyEntry(), apiKey));
    awaitTask(CredentialStore::write(DeploymentSettings::loginKeyEntry(), loginKey));
    DeploymentSettings settings;
    // There is no deployment.json here, which is not a problem in itself, so the count below comes
    // from the keys alone.
    settings.loadFile();
    awaitTask(settings.loadKeys());
    QCOMPARE(settings.problems().size(), problems);
    for (const QString &line : settings.problems()) {
        // A problem line may be shown or logged, so it must not quote the start of a key; it names
        // the provisioning command instead.
        QVERIFY(!line.contains(apiKey.left(20)));
        QVERIFY(!line.contains(loginKey.left(20)));
        QVERIFY(line.contains(QStringLiteral("residencial-salida-provision")));
    }
    if (problems == 0) {
        QCOMPARE(settings.apiKey(), apiKey);
        QCOMPARE(settings.loginKey(), loginKey);
    }
}

// A booth's window opens full screen only when asked, and what the program does not know
// is named in the log and changes nothing: a typo must be findable, never fatal.
void TstDeploymentSettings::fullscreenAndUnknownSettings_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<int>("journalDays");
    QTest::addColumn<QByteArray>("warned"); // empty: nothing
    QTest::addColumn<bool>("plateReading");
    // The defaults that the other rows fall back to: not full screen, 30 days, plate reading on.
    QTest::newRow("not said") << QByteArray("{}") << false << 30 << QByteArray() << true;
    QTest::newRow("asked") << QByteArray(R"({"fullscreen":true})") << true << 30 << QByteArray() << true;
    QTest::newRow("not a boolean") << QByteArray(R"({"fullscreen":"yes"})") << false << 30 << QByteArray("\"fullscreen\" debe ser true o false") << true;
    QTest::newRow("unknown key") << QByteArray(R"({"fulscreen":true})") << false << 30 << QByteArray("clave desconocida \"fulscreen\"") << true;
    QTest::newRow("unknown engine") << QByteArray(R"({"videoEngine":"mplayer"})") << false << 30 << QByteArray("\"videoEngine\" vale \"mplayer\"") << true;
    QTest::newRow("journal days") << QByteArray(R"({"journalDays":7})") << false << 7 << QByteArray() << true;
    QTest::newRow("journal days zero") << QByteArray(R"({"journalDays":0})") << false << 30 << QByteArray("\"journalDays\" vale 0") << true;
    // Text is not converted to a number: "7" gives 30, not 7. In the next row 1.5 is not cut down
    // to 1 either.
    QTest::newRow("journal days text") << QByteArray(R"({"journalDays":"7"})") << false << 30 << QByteArray("\"journalDays\" vale \"7\"") << true;
    QTest::newRow("journal days fraction") << QByteArray(R"({"journalDays":1.5})") << false << 30 << QByteArray("\"journalDays\" vale 1.5") << true;
    QTest::newRow("plates off") << QByteArray(R"({"plateReading":false})") << false << 30 << QByteArray() << false;
    // Zero does not count as false, so plate reading stays on.
    QTest::newRow("plates not a boolean") << QByteArray(R"({"plateReading":0})") << false << 30
                                          << QByteArray("\"plateReading\" debe ser true o false") << true;
}

void TstDeploymentSettings::fullscreenAndUnknownSettings()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fullscreen);
    QFETCH(int, journalDays);
    QFETCH(QByteArray, warned);
    QFETCH(bool, plateReading);
    ScopedWorkDir dir;
    writeFile(dir.filePath(QStringLiteral("deployment.json")), fileContent);
    // Has to be set before loadFile(), which logs the warning; the test fails if the message never
    // comes. The text is escaped because it is matched as a pattern, where the dot in 1.5 would
    // stand for any character.
    if (!warned.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(QString::fromUtf8(warned))));
    DeploymentSettings settings;
    settings.loadFile();
    QCOMPARE(settings.fullscreen(), fullscreen);
    QCOMPARE(settings.journalDays(), journalDays);
    QCOMPARE(settings.plateReading(), plateReading);
    // Holds for every row: a wrong value here must not be reported as a problem.
    QVERIFY(settings.problems().isEmpty());
}

// Which of the site's booths this is: the name given, or the machine's; a name that would
// break a log line, a CSV cell or a page's title is not taken, and the log says so.
void TstDeploymentSettings::boothName_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<QString>("name"); // empty: the machine's host name
    QTest::addColumn<bool>("warned");
    QTest::newRow("not said") << QByteArray("{}") << QString() << false;
    QTest::newRow("named") << QByteArray(R"({"boothName": "Puerta 2 · Poniente"})") << QStringLiteral("Puerta 2 · Poniente") << false;
    // A name given but empty is warned about, unlike one left out, though both end in the host
    // name.
    QTest::newRow("empty") << QByteArray(R"({"boothName": ""})") << QString() << true;
    // The name is refused, not trimmed to "Norte".
    QTest::newRow("spaces around") << QByteArray(R"({"boothName": " Norte "})") << QString() << true;
    // In a raw string the backslash and the n reach the JSON parser as written, and the parser
    // turns them into a real line break.
    QTest::newRow("a line break") << QByteArray(R"({"boothName": "Norte\nSur"})") << QString() << true;
    // The limit is 64 characters: 65 are refused whole rather than cut, and the next row takes
    // exactly 64.
    QTest::newRow("too long") << (R"({"boothName": ")" + QByteArray(65, 'x') + R"("})") << QString() << true;
    QTest::newRow("longest") << (R"({"boothName": ")" + QByteArray(64, 'x') + R"("})") << QString(64, QLatin1Char('x')) << false;
    QTest::newRow("a number") << QByteArray(R"({"boothName": 2})") << QString() << true;
}

void TstDeploymentSettings::boothName()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(QString, name);
    QFETCH(bool, warned);
    ScopedWorkDir dir;
    writeFile(dir.filePath(QStringLiteral("deployment.json")), fileContent);
    // The pattern leaves the quoted value open, as it differs by row. Its dot does not match a
    // line break, so the message has to show even a name with one on a single line.
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\"boothName\" vale .*se usa el nombre del equipo")));
    DeploymentSettings settings;
    settings.loadFile();
    // The host name is asked for at run time, so the test does not depend on the machine it runs
    // on.
    QCOMPARE(settings.boothName(), name.isEmpty() ? QSysInfo::machineHostName() : name);
    QVERIFY(settings.problems().isEmpty());
}

// Runs without a display, but still with the application object that the event loop behind
// awaitTask() needs.
QTEST_GUILESS_MAIN(TstDeploymentSettings)
#include "tst_deployment_settings.moc"

