// config.json and the camera password against the real credential store of the test
// session (a private gnome-keyring started by scripts/test).

#include "config/credential_store.h"
#include "config/site_config.h"
#include "providers/config_provider.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sys/stat.h>

#include <QCoroTask>

// Tests how the site settings are kept in two places: host, user and ports as text in config.json,
// the password in the credential store under a name made from host and user. Most tests save
// through ConfigProvider::setObjConfig and then compare the file's bytes, load with
// loadSiteConfig() or read the store directly. A ScopedWorkDir gives a test a fresh directory, but
// the store is shared by the whole session, so tests that need an entry to be absent use hosts of
// their own. The rest check host and port rules, entry names and the provider's change notices.
class TstSiteConfig : public QObject
{
    Q_OBJECT

private slots:
    void writesExactCompactFile();
    void sameValuesTwiceGiveSameBytes();
    void roundTrip_data();
    void roundTrip();
    void handEditSeenAtNextLoad();
    void legacyPasswordIsUsedThenMigrated();
    void noStoredPasswordGivesEmpty();
    void loadFailures_data();
    void loadFailures();
    void onlyARegularFileOfModestSizeIsRead_data();
    void onlyARegularFileOfModestSizeIsRead();
    void aLinkAtTheNameIsReplacedNotFollowed();
    void hostsAndPorts_data();
    void hostsAndPorts();
    void entryNamesNeverCollide();
    void providerKeepsValuesAndNotifiesOnce();
    void twoSettersGiveOneRebuild();
};

void TstSiteConfig::writesExactCompactFile()
{
    ScopedWorkDir dir;
    ConfigProvider provider;
    awaitTask(provider.setObjConfig(QStringLiteral("10.0.0.5"), QStringLiteral("admin"),
                                         QStringLiteral("s3cr3t-pw"), QStringLiteral("554"),
                                         QStringLiteral("80")));
    // Compared byte for byte: the order of the members, the absence of blanks and the absence of
    // the password are all part of the format.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("config.json"))),
             QByteArray(R"({"ip":"10.0.0.5","username":"admin","port":"554","portRelay":"80"})"));
}

void TstSiteConfig::sameValuesTwiceGiveSameBytes()
{
    ScopedWorkDir dir;
    ConfigProvider provider;
    // Saves the same five values and returns the file. The second call finds a file and a store
    // entry already there, and neither may change the result.
    const auto save = [&] {
        awaitTask(provider.setObjConfig(QStringLiteral("10.0.0.6"), QStringLiteral("op"),
                                             QStringLiteral("x"), QStringLiteral("554"),
                                             QStringLiteral("8080")));
        return readFile(dir.filePath(QStringLiteral("config.json")));
    };
    const QByteArray first = save();
    QCOMPARE(save(), first);
}

// Each row gives the five values to save and the exact file they must produce. The password is in
// no expected file.
void TstSiteConfig::roundTrip_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("portRelay");
    QTest::addColumn<QByteArray>("expectedFile");

    QTest::newRow("plain") << "192.168.1.20" << "admin" << "pw" << "554" << "80"
                           << QByteArray(R"({"ip":"192.168.1.20","username":"admin","port":"554","portRelay":"80"})");
    // Values are stored as typed: the port " 554" keeps its leading blank in the file and after
    // loading.
    QTest::newRow("spaces kept, no trimming")
        << " 10.0.0.7 " << "guardia uno" << " clave con espacios " << " 554" << "80 "
        << QByteArray(R"({"ip":" 10.0.0.7 ","username":"guardia uno","port":" 554","portRelay":"80 "})");
    // The user name holds one quote and one backslash, and each gains a backslash in the file:
    // o"brien\x is written as o\"brien\\x.
    QTest::newRow("quotes and backslashes escaped")
        << "10.0.0.8" << R"(o"brien\x)" << R"(p"w\d)" << "554" << "80"
        << QByteArray(R"({"ip":"10.0.0.8","username":"o\"brien\\x","port":"554","portRelay":"80"})");
    QTest::newRow("non-ASCII written as UTF-8")
        << "10.0.0.9" << QStringLiteral("José Núñez") << QStringLiteral("contraseña€") << "554" << "80"
        << QStringLiteral(R"({"ip":"10.0.0.9","username":"José Núñez","port":"554","portRelay":"80"})").toUtf8();
    // Separators in the user name and password must neither confuse the store entry's name nor
    // change the password on its way through the store.
    QTest::newRow("password with separators")
        << "10.0.0.10" << "a|b" << "p@ss:w0rd/|" << "554" << "80"
        << QByteArray(R"({"ip":"10.0.0.10","username":"a|b","port":"554","portRelay":"80"})");
}

void TstSiteConfig::roundTrip()
{
    QFETCH(QString, ip);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, port);
    QFETCH(QString, portRelay);
    QFETCH(QByteArray, expectedFile);

    ScopedWorkDir dir;
    ConfigProvider provider;
    awaitTask(provider.setObjConfig(ip, username, password, port, portRelay));
    const QByteArray file = readFile(dir.filePath(QStringLiteral("config.json")));
    QCOMPARE(file, expectedFile);
    // Not even the member's name may appear, and the file ends at its closing brace.
    QVERIFY(!file.contains("password"));
    QVERIFY(!file.endsWith('\n'));

    // The file supplies four values and the store the fifth, so equality shows that both parts
    // were found again.
    const SiteConfig loaded = awaitTask(loadSiteConfig());
    QCOMPARE(loaded, (SiteConfig{ip, username, password, port, portRelay}));
}

void TstSiteConfig::handEditSeenAtNextLoad()
{
    ScopedWorkDir dir;
    ConfigProvider provider;
    awaitTask(provider.setObjConfig(QStringLiteral("10.0.1.1"), QStringLiteral("cam"),
                                         QStringLiteral("pw-1"), QStringLiteral("554"),
                                         QStringLiteral("80")));
    QCOMPARE(awaitTask(loadSiteConfig()).port, QStringLiteral("554"));

    // The edit changes both ports and adds a member the loader does not know, which it ignores.
    // Host and user stay the same, so the store entry is still found and gives "pw-1".
    writeFile(dir.filePath(QStringLiteral("config.json")),
              R"({"ip":"10.0.1.1","username":"cam","port":"8554","portRelay":"81","extra":1})");
    const SiteConfig edited = awaitTask(loadSiteConfig());
    QCOMPARE(edited.port, QStringLiteral("8554"));
    QCOMPARE(edited.portRelay, QStringLiteral("81"));
    QCOMPARE(edited.password, QStringLiteral("pw-1"));
}

void TstSiteConfig::legacyPasswordIsUsedThenMigrated()
{
    ScopedWorkDir dir;
    // The last number is drawn from 0 to 249, which makes it unlikely that the store still holds
    // an entry for this host from an earlier run.
    const QString ip = QStringLiteral("10.0.2.%1").arg(QRandomGenerator::global()->bounded(250));
    writeFile(dir.filePath(QStringLiteral("config.json")),
              QStringLiteral(R"({"ip":"%1","username":"legacy","port":"554","portRelay":"80","password":"old-pw"})")
                  .arg(ip).toUtf8());
    // A password written in the file is still accepted when loading.
    QCOMPARE(awaitTask(loadSiteConfig()).password, QStringLiteral("old-pw"));

    ConfigProvider provider;
    awaitTask(provider.setObjConfig(ip, QStringLiteral("legacy"), QStringLiteral("old-pw"),
                                         QStringLiteral("554"), QStringLiteral("80")));
    QVERIFY(!readFile(dir.filePath(QStringLiteral("config.json"))).contains("old-pw"));
    // Reads the store directly, since a load alone would not tell where the password came from.
    const auto stored = awaitTask(
        CredentialStore::read(CredentialStore::sitePasswordKey(ip, QStringLiteral("legacy"))));
    QCOMPARE(stored.value_or(QString()), QStringLiteral("old-pw"));
    // The file no longer holds the password, so this time it can come only from the store.
    QCOMPARE(awaitTask(loadSiteConfig()).password, QStringLiteral("old-pw"));
}

void TstSiteConfig::noStoredPasswordGivesEmpty()
{
    ScopedWorkDir dir;
    writeFile(dir.filePath(QStringLiteral("config.json")),
              R"({"ip":"10.9.9.9","username":"nobody-stored","port":"554","portRelay":"80"})");
    // A store that answers but has no such entry is no error: the load succeeds with an empty
    // password. An unreachable store, by contrast, makes it fail.
    QCOMPARE(awaitTask(loadSiteConfig()).password, QString());
}

// Each row is a file that must be refused, with the kind of error that tells it from the others.
void TstSiteConfig::loadFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<int>("kind");
    using K = SiteConfigError::Kind;
    QTest::newRow("missing file") << QByteArray() << int(K::FileMissing);
    QTest::newRow("not JSON") << QByteArray("{\"ip\":") << int(K::InvalidJson);
    QTest::newRow("top level array") << QByteArray(R"(["10.0.0.5"])") << int(K::NotAnObject);
    // Ports are kept as text, and a number is refused rather than converted.
    QTest::newRow("port is a number")
        << QByteArray(R"({"ip":"10.0.0.5","username":"a","port":554,"portRelay":"80"})") << int(K::MemberNotText);
    QTest::newRow("portRelay missing")
        << QByteArray(R"({"ip":"10.0.0.5","username":"a","port":"554"})") << int(K::MemberMissing);
    // The member is present, so null counts as the wrong type and not as a missing member.
    QTest::newRow("username null")
        << QByteArray(R"({"ip":"10.0.0.5","username":null,"port":"554","portRelay":"80"})") << int(K::MemberNotText);
}

void TstSiteConfig::loadFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    ScopedWorkDir dir;
    if (!content.isEmpty())
        writeFile(dir.filePath(QStringLiteral("config.json")), content);
    try {
        // A failed load throws here; coming back with settings is what makes the test fail.
        awaitTask(loadSiteConfig());
        QFAIL("loadSiteConfig returned settings");
    } catch (const SiteConfigError &error) {
        QCOMPARE(int(error.kind()), kind);
        QVERIFY(!error.message().isEmpty());
    }
}

// Each row names what the test puts in the place of config.json and a piece of the message that
// must explain the refusal.
void TstSiteConfig::onlyARegularFileOfModestSizeIsRead_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to an endless device") << "zero" << "no es un archivo normal";
    QTest::newRow("a named pipe nobody writes") << "fifo" << "no es un archivo normal";
    QTest::newRow("a directory") << "directory" << "no es un archivo normal";
    // A link whose target is gone counts as an unreadable file, not as a missing one.
    QTest::newRow("a dangling link") << "dangling" << "no es un archivo normal";
    // Whatever it points to: a link at the name is how another user's file would be read.
    QTest::newRow("a link to a small regular file") << "link" << "no es un archivo normal";
    QTest::newRow("a file of 300 KB") << "large" << "64 KB";
}

void TstSiteConfig::onlyARegularFileOfModestSizeIsRead()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    ScopedWorkDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    if (what == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (what == QLatin1String("fifo")) {
        // Opening a pipe for plain reading blocks until someone writes to it, so the loader must
        // find out what it is without waiting.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (what == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("config.json")));
    } else if (what == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.json")), path));
    } else if (what == QLatin1String("link")) {
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
        writeFile(elsewhere, R"({"ip":"10.0.0.5","username":"a","port":"554","portRelay":"80"})");
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        // Valid settings, padded past the limit with blanks that JSON allows.
        writeFile(path, R"({"ip":"10.0.0.5","username":"a","port":"554","portRelay":"80"})" + QByteArray(300 * 1024, ' '));
    }
    QElapsedTimer clock;
    clock.start();
    try {
        awaitTask(loadSiteConfig(), 10000);
        QFAIL("loadSiteConfig returned settings");
    } catch (const SiteConfigError &error) {
        QCOMPARE(int(error.kind()), int(SiteConfigError::Kind::FileUnreadable));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
    QVERIFY(clock.elapsed() < 5000); // and at once, not after reading without end
}

// Saves twice over a link, first to an existing file and then to a missing one. Opening
// config.json for writing would follow the link and change or create the target; the save has to
// put a new regular file at the name instead.
void TstSiteConfig::aLinkAtTheNameIsReplacedNotFollowed()
{
    ScopedWorkDir dir;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    const QString path = dir.filePath(QStringLiteral("config.json"));
    QVERIFY(QFile::link(victim, path));
    const QString missing = elsewhere.filePath(QStringLiteral("created.json"));
    ConfigProvider provider;
    awaitTask(provider.setObjConfig(QStringLiteral("10.0.0.5"), QStringLiteral("enlace"), QStringLiteral("pw"),
                                    QStringLiteral("554"), QStringLiteral("80")));
    // The target is untouched, the link is gone and the settings stand in its place.
    QCOMPARE(readFile(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readFile(path), QByteArray(R"({"ip":"10.0.0.5","username":"enlace","port":"554","portRelay":"80"})"));

    // A link to a file that does not exist yet creates nothing outside either.
    QFile::remove(path);
    QVERIFY(QFile::link(missing, path));
    awaitTask(provider.setObjConfig(QStringLiteral("10.0.0.5"), QStringLiteral("enlace"), QStringLiteral("pw"),
                                    QStringLiteral("554"), QStringLiteral("80")));
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(awaitTask(loadSiteConfig()).username, QStringLiteral("enlace"));
}

// Each text is put to both checks, and no row passes both: "8080" is a port but not a host.
void TstSiteConfig::hostsAndPorts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("host");
    QTest::addColumn<bool>("port");
    QTest::newRow("IPv4") << "127.0.0.1" << true << false;
    QTest::newRow("host name") << "camara-salida.local" << true << false;
    // A host stands alone, without port, scheme, path or user, since those parts do not belong in
    // this setting.
    QTest::newRow("address with a port") << "127.0.0.1:80" << false << false;
    QTest::newRow("scheme") << "http://10.0.0.5" << false << false;
    QTest::newRow("path") << "10.0.0.5/cgi-bin" << false << false;
    QTest::newRow("user info") << "admin@10.0.0.5" << false << false;
    // A text of numbers and dots must be a proper IPv4 address. It does not pass as a host name
    // when an octet is too large or one is missing.
    QTest::newRow("octet over 255") << "10.0.0.256" << false << false;
    QTest::newRow("three octets") << "10.0.5" << false << false;
    QTest::newRow("blank inside") << "10.0. 0.5" << false << false;
    QTest::newRow("label ends with a hyphen") << "camara-.local" << false << false;
    // The rows around 1 and 65535 fix both ends of the range, with 0 and 65536 just outside.
    QTest::newRow("port 1") << "1" << false << true;
    QTest::newRow("port 65535") << "65535" << false << true;
    QTest::newRow("port 0") << "0" << false << false;
    QTest::newRow("port 65536") << "65536" << false << false;
    QTest::newRow("port 8080") << "8080" << false << true;
    // The value would be 80, but so many leading zeros are refused.
    QTest::newRow("port with many zeros") << "0000080" << false << false;
}

void TstSiteConfig::hostsAndPorts()
{
    QFETCH(QString, text);
    QFETCH(bool, host);
    QFETCH(bool, port);
    QCOMPARE(isSiteHost(text), host);
    QCOMPARE(isPort(text), port);
}

void TstSiteConfig::entryNamesNeverCollide()
{
    using CredentialStore::sitePasswordKey;
    // Joined with a bare "|", both pairs would read "a|b|c" and share one password.
    QVERIFY(sitePasswordKey(QStringLiteral("a|b"), QStringLiteral("c"))
            != sitePasswordKey(QStringLiteral("a"), QStringLiteral("b|c")));
    // The escape sign needs escaping too. If only "|" became "%7C", the user-typed "a%7Cb" and
    // "a|b" would give the same name.
    QVERIFY(sitePasswordKey(QStringLiteral("a%7Cb"), QStringLiteral("c"))
            != sitePasswordKey(QStringLiteral("a|b"), QStringLiteral("c")));
    // The same pair must give the same name each time, because loading works it out again to find
    // the entry.
    QCOMPARE(sitePasswordKey(QStringLiteral("10.0.0.5"), QStringLiteral("admin")),
             sitePasswordKey(QStringLiteral("10.0.0.5"), QStringLiteral("admin")));

    // The two pairs really keep two passwords apart in the store.
    ScopedWorkDir dir;
    ConfigProvider provider;
    awaitTask(provider.setObjConfig(QStringLiteral("a|b"), QStringLiteral("c"), QStringLiteral("first"),
                                         QStringLiteral("1"), QStringLiteral("2")));
    awaitTask(provider.setObjConfig(QStringLiteral("a"), QStringLiteral("b|c"), QStringLiteral("second"),
                                         QStringLiteral("1"), QStringLiteral("2")));
    // Read after the second save, which would have overwritten this entry had the names been
    // equal.
    const auto first = awaitTask(
        CredentialStore::read(sitePasswordKey(QStringLiteral("a|b"), QStringLiteral("c"))));
    QCOMPARE(first.value_or(QString()), QStringLiteral("first"));
}

void TstSiteConfig::providerKeepsValuesAndNotifiesOnce()
{
    ScopedWorkDir dir;
    ConfigProvider provider;
    QSignalSpy changed(&provider, &Observable::changed);
    awaitTask(provider.setObjConfig(QStringLiteral("10.0.3.1"), QStringLiteral("u"), QStringLiteral("p"),
                                         QStringLiteral("554"), QStringLiteral("80")));
    // Five values are set in one call, and watchers are told once, after the save.
    QCOMPARE(changed.count(), 1);
    // In memory the provider keeps the password with the other values, unlike the file.
    const ConfigProvider::Entries expected = {
        {QStringLiteral("ip"), QStringLiteral("10.0.3.1")}, {QStringLiteral("username"), QStringLiteral("u")},
        {QStringLiteral("password"), QStringLiteral("p")},  {QStringLiteral("port"), QStringLiteral("554")},
        {QStringLiteral("portRelay"), QStringLiteral("80")},
    };
    QCOMPARE(provider.config(), expected);
}

void TstSiteConfig::twoSettersGiveOneRebuild()
{
    ConfigProvider provider;
    QObject screen;
    int rebuilds = 0;
    // The callback runs from the event loop and not inside the setters, which lets several changes
    // be answered by one rebuild.
    provider.watch(&screen, [&] { ++rebuilds; });
    provider.setShowImageZoom(true);
    provider.setPathImage(QImage(4, 4, QImage::Format_RGB32));
    // Nothing has run the event loop yet, so both changes are still waiting.
    QCOMPARE(rebuilds, 0);
    QTRY_COMPARE(rebuilds, 1);
    // A second rebuild, if one were queued, would come during these 20 ms.
    QTest::qWait(20);
    QCOMPARE(rebuilds, 1);
    QVERIFY(provider.showImageZoom());
    QVERIFY(provider.pathImage().has_value());
}

// QImage works without a GUI application, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TstSiteConfig)
#include "tst_site_config.moc"
