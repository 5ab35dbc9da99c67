// The real program, started the way an installer would: provisioned with known keys, then
// run until its first page is up. Nothing it writes may hold a secret.

#include "journal/exit_journal.h"
#include "test_support.h"
#include "util/version.h"

#include <QDirIterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <csignal>
#include <unistd.h>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

// Result of one whole run. An empty firstPage means the time ran out before the program had both
// reported its installation check and shown the page that goes with it, so callers pass the output
// along as the failure message.
struct Run
{
    QByteArray output;
    QString firstPage;
};

// Blocks until the program has shown its page or 20 s have passed, then stops it. It makes no
// QtTest checks of its own: those macros leave a function with a plain return, which one that
// returns a Run cannot have. A failure reaches the caller as an empty firstPage.
Run runProgram(const QString &workDir, const QProcessEnvironment &env)
{
    QProcess program;
    program.setWorkingDirectory(workDir);
    program.setProcessEnvironment(env);
    // Standard output and standard error arrive as one stream, so one search finds a log line
    // whichever channel it was written to.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
    Run run;
    QElapsedTimer clock;
    clock.start();
    // The page the operator is left with: the sign-in page when the installation is
    // complete, else the page that lists its problems (which may take the sign-in page's
    // place once the keys have been read).
    const auto lastPageShown = [&run]() -> QString {
        // The last match counts, since one page may take another's place. The newline has to be
        // there too: a line that has arrived in part, such as "page shown: log", would otherwise
        // give a cut name. For "page shown: login\n" found at 0, start is 12 and the result is
        // "login".
        const int at = run.output.lastIndexOf("page shown: ");
        const int end = run.output.indexOf('\n', at);
        if (at < 0 || end < 0)
            return {};
        const int start = at + int(qstrlen("page shown: "));
        return QString::fromUtf8(run.output.mid(start, end - start)).trimmed();
    };
    // The whole text gathered so far is searched on each pass, because one read may end in the
    // middle of a line. waitForReadyRead gives up after 200 ms, which lets the loop look at the
    // clock again when the program is silent.
    while (clock.elapsed() < 20000 && run.firstPage.isEmpty()) {
        program.waitForReadyRead(200);
        run.output += program.readAll();
        // A complete check takes whichever page came last, and if none has been logged in full the
        // result stays empty and the loop goes on. An incomplete check also waits for
        // startupErrorPage, since the sign-in page may have been shown before it and would be
        // taken for the outcome.
        if (run.output.contains("installation checked: complete"))
            run.firstPage = lastPageShown();
        else if (run.output.contains("installation checked: incomplete")
                 && run.output.indexOf("page shown: startupErrorPage") >= 0)
            run.firstPage = lastPageShown();
    }
    // The program is asked to end first, so that what it writes while closing is part of the run;
    // it is killed if it has not ended within 5 s.
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    // Picks up what was written after the last pass of the loop, shutdown included.
    // startsToSignInWithoutLeakingSecrets searches this text for keys, so a missing tail would
    // leave part of the output unexamined.
    run.output += program.readAll();
    return run;
}

// Runs the provisioning tool in `workDir`; its exit code and everything it printed.
QPair<int, QByteArray> runProvision(const QString &workDir, const QStringList &arguments, const QByteArray &input = {})
{
    // No environment is set here, so the tool inherits the test's own, session bus included. The
    // working directory matters as well: without --dir, that is where the tests then look for
    // deployment.json.
    QProcess provision;
    provision.setWorkingDirectory(workDir);
    provision.setProcessChannelMode(QProcess::MergedChannels);
    provision.start(buildDir() + QStringLiteral("/tools/provision/residencial-salida-provision"), arguments);
    // The keys go in through standard input, one a line. Closing the channel afterwards gives the
    // tool an end of file, so a run with too few lines, or with none, cannot wait for more.
    provision.write(input);
    provision.closeWriteChannel();
    // On a timeout the status is -1, which differs from the 0 and 2 the tests compare with, and
    // what was printed up to then still comes back for the failure message.
    if (!provision.waitForFinished(20000))
        return {-1, provision.readAll()};
    return {provision.exitCode(), provision.readAll()};
}

// As an administrator's shell over SSH has it: no display of any kind.
QProcessEnvironment withoutADisplay()
{
    // Starts from the test's environment and takes away the variables by which Qt would find a
    // display or be told a platform. The rest stays, as the program still needs its paths and
    // locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// The program does open its pages under this environment, but on Qt's offscreen platform, so no
// display is needed. The tests follow its progress by its log alone, hence the rule that turns on
// the info lines of residencial.startup.
QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("residencial.startup.info=true"));
    return env;
}

} // namespace

// Each private slot is a test, and one ending in _data supplies the rows for the slot of the same
// name. The class keeps no fields: a test makes its directories, keys and processes in its own
// body, so it can be run alone.
class TstProgramStart : public QObject
{
    Q_OBJECT

private slots:
    // Each row spoils one thing and leaves the rest well formed, so a refusal can be put down to
    // that one thing. The lengths taken as right are the ones the successful runs use: 66
    // characters for the API key and 100 for the login key.
    void provisionRejectsMalformedKeys_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray api = testKey(QLatin1Char('k'), 66).toLatin1();
        const QByteArray login = testKey(QLatin1Char('l'), 100).toLatin1();
        // One character is cut from the end, 65 in place of 66, and a good login key follows.
        QTest::newRow("short api key") << api.left(65) + '\n' + login + '\n';
        // One character is swapped for a space, so the length stays at 100 and a check of length
        // alone would let it through. The replacement is made on a copy because replace changes
        // the array it is called on.
        QTest::newRow("login key with a space") << api + '\n' + QByteArray(login).replace(5, 1, " ") + '\n';
        QTest::newRow("no login key") << api + '\n';
    }

    void provisionRejectsMalformedKeys()
    {
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        const auto [status, output] = runProvision(dir.path(), {}, input);
        QVERIFY(status != 0);
        // In each row the input begins with the API key, so its first 30 bytes are a piece of that
        // key. Looking for a piece also catches a message that quotes the key cut short, as the 65
        // characters of the first row would be.
        QVERIFY2(!output.contains(input.left(30)), "the key was echoed");
    }

    // Each run changes only what it is given: forcing the engine must not unpin the site
    // server's certificate, and a new certificate keeps the engine.
    void provisionChangesOnlyWhatItIsGiven()
    {
        QTemporaryDir dir;
        const TestCertificate first = makeCertificate(dir.path(), QStringLiteral("first"));
        const TestCertificate second = makeCertificate(dir.path(), QStringLiteral("second"));
        const QString deployment = dir.filePath(QStringLiteral("deployment.json"));
        // The file is read again at each call, so each check sees what the latest run left on disk
        // and not an earlier copy. With false as the last argument, text that is not JSON gives a
        // discarded value instead of a parse exception.
        const auto settings = [&] {
            return nlohmann::json::parse(readFile(deployment).toStdString(), nullptr, false);
        };
        // Stands in front of the options of each run in this test, as none of them passes keys on
        // standard input.
        const QStringList noKeys{QStringLiteral("--no-keys")};

        // The two options are given in separate runs, so the second has to read the file the first
        // one wrote and add to it. Writing a fresh file from its own arguments would lose the
        // certificate.
        QCOMPARE(runProvision(dir.path(), noKeys + QStringList{"--certificate", first.certificatePath}).first, 0);
        QCOMPARE(runProvision(dir.path(), noKeys + QStringList{"--video-engine", "vlc"}).first, 0);
        QCOMPARE(settings()["trustedCertificateFile"], "first-cert.pem"); // beside deployment.json
        QCOMPARE(settings()["videoEngine"], "vlc");

        // The same in the other direction: the value already there is replaced, and the engine set
        // by the run before survives.
        QCOMPARE(runProvision(dir.path(), noKeys + QStringList{"--certificate", second.certificatePath}).first, 0);
        QCOMPARE(settings()["trustedCertificateFile"], "second-cert.pem");
        QCOMPARE(settings()["videoEngine"], "vlc");

        // An engine the tool does not know ends with status 2, and the setting read back is still
        // the earlier one: a refused value must not reach the file.
        QCOMPARE(runProvision(dir.path(), noKeys + QStringList{"--video-engine", "mplayer"}).first, 2);
        QCOMPARE(settings()["videoEngine"], "vlc");

        // The booth's name, alone: the rest stays.
        QCOMPARE(runProvision(dir.path(), noKeys + QStringList{"--booth", "Puerta 2"}).first, 0);
        QCOMPARE(settings()["boothName"], "Puerta 2");
        QCOMPARE(settings()["videoEngine"], "vlc");
        QCOMPARE(settings()["trustedCertificateFile"], "second-cert.pem");
        // An empty name, one that starts with a space and one that holds a line break. All three
        // are refused with status 2 and the same explanation, and the check after the loop shows
        // that the name set earlier outlasted them.
        for (const char *bad : {"", " Puerta 2", "Puerta\n2"}) {
            const auto [status, said] = runProvision(dir.path(), noKeys + QStringList{"--booth", QString::fromUtf8(bad)});
            QCOMPARE(status, 2);
            QVERIFY2(said.contains("el nombre de la caseta debe tener"), said.constData());
        }
        QCOMPARE(settings()["boothName"], "Puerta 2");
    }

    // A certificate given from a stick or /tmp is copied into the installation, which names
    // it relative to itself: the stick can go, and the program still starts.
    void provisionKeepsTheCertificateInTheInstallation()
    {
        // Two directories, so that the source of the certificate and the installation share no
        // path. The kiosk directory inside the second is only named here, not made: the tool has
        // to create it.
        QTemporaryDir stick;
        QTemporaryDir booth;
        const TestCertificate cert = makeCertificate(stick.path(), QStringLiteral("site"));
        const QString installation = booth.filePath(QStringLiteral("kiosk"));
        // The tool runs in the stick's directory while --dir points elsewhere. Had it written to
        // its working directory instead, deployment.json and the certificate would be missing from
        // the places looked at below.
        const auto [status, output] =
            runProvision(stick.path(), {"--no-keys", "--dir", installation, "--certificate", cert.certificatePath});
        QVERIFY2(status == 0, output.constData());
        QVERIFY2(output.contains(QDir(installation).filePath(QStringLiteral("deployment.json")).toUtf8()), output.constData());
        QCOMPARE(readFile(QDir(installation).filePath(QStringLiteral("site-cert.pem"))), readFile(cert.certificatePath));
        const auto settings = nlohmann::json::parse(readFile(QDir(installation).filePath(QStringLiteral("deployment.json"))).toStdString());
        QCOMPARE(settings["trustedCertificateFile"], "site-cert.pem");

        // With the original gone, the program can start with this certificate only from the
        // installation's copy. The key goes too, as the program is not meant to need it.
        QFile::remove(cert.certificatePath);
        QFile::remove(cert.keyPath);
        // Adds two settings by text: {"trustedCertificateFile":"site-cert.pem"} becomes
        // {"trustedCertificateFile":"site-cert.pem","fullscreen":false,"colour":"blue"}. The
        // replacement touches each closing brace, so it holds only while the settings are one flat
        // object that is not empty; a nested object would get the two settings as well.
        writeFile(QDir(installation).filePath(QStringLiteral("deployment.json")),
                  QByteArray::fromStdString(settings.dump()).replace("}", R"(,"fullscreen":false,"colour":"blue"})"));
        // No keys were provisioned, so which page comes up is not checked here. The two log lines
        // are what count: the relative certificate name resolved against the installation, and the
        // unknown setting reported by name.
        const Run run = runProgram(installation, programEnvironment());
        QVERIFY2(run.output.contains("Certificado del servidor fijado: " + QDir(installation).filePath(QStringLiteral("site-cert.pem")).toUtf8()),
                 run.output.constData());
        QVERIFY2(run.output.contains("clave desconocida \"colour\""), run.output.constData());
    }

    // A kiosk whose session has no keyring: the unit hands the keys over as systemd
    // credentials, and the store is never asked for them.
    void keysFromSystemdCredentialsNeedNoStore()
    {
        QTemporaryDir dir;
        QTemporaryDir credentials;
        // One file ends with a newline and the other does not, so both forms have to give a usable
        // key.
        writeFile(credentials.filePath(QStringLiteral("api-key")), testKey(QLatin1Char('C'), 66).toLatin1() + '\n');
        writeFile(credentials.filePath(QStringLiteral("login-key")), testKey(QLatin1Char('D'), 100).toLatin1());
        QProcessEnvironment env = programEnvironment();
        // The variable systemd sets for a unit that is given credentials; each credential is a
        // file in that directory, named after it.
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
        // A bus that cannot be reached makes any turn to the store fail. In
        // storeOutOfReachStopsAtStartSayingWhy the same address, without credentials, ends on
        // startupErrorPage; reaching the sign-in page here therefore shows that the store was not
        // needed.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        const Run run = runProgram(dir.path(), env);
        QVERIFY2(run.firstPage == QLatin1String("login"), run.output.constData());
        QVERIFY2(run.output.contains("credenciales de systemd"), run.output.constData());
        QVERIFY(!run.output.contains(testKey(QLatin1Char('C'), 66).toLatin1()));
    }

    // Under a systemd unit, standard error is the journal: each line starts with its
    // syslog priority, which the journal keeps as the line's own.
    void linesCarryTheirPriorityToTheJournal()
    {
        QTemporaryDir dir;
        const QString journal = dir.filePath(QStringLiteral("journal"));
        // The file has to exist before the program starts, because its device and inode numbers go
        // into the environment. It is opened for appending later, which keeps the same inode.
        writeFile(journal, {});
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(journal).constData(), &info), 0);
        QProcessEnvironment env = programEnvironment();
        // systemd's own form, device and inode with a colon between them. A process compares them
        // with its standard error to learn whether it writes to the journal, so the numbers must
        // be those of the file given as standard error below.
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(qulonglong(info.st_dev)).arg(qulonglong(info.st_ino)));
        // Makes an installation problem certain, and with it the warning that this test waits for
        // and whose priority it checks.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessEnvironment(env);
        program.setStandardErrorFile(journal, QIODevice::Append);
        program.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
        // The file is read again until the line turns up. The program is then stopped before the
        // final read, so that read sees a file no longer growing.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(journal).contains("Problema de instalación"), 20000);
        program.terminate();
        program.waitForFinished(5000);
        const QByteArray lines = readFile(journal);
        // The config line may be the very first of the file or follow others, hence the two forms.
        // In syslog's scale 6 is information and 4 is a warning, so the two checks cover a plain
        // line and a problem.
        QVERIFY2(lines.contains("\n<6>residencial.config: Directorio de trabajo: ") || lines.startsWith("<6>residencial.config: "),
                 lines.constData());
        QVERIFY2(lines.contains("<4>residencial.config: Problema de instalación: "), lines.constData());
    }

    // A row names a program relative to the build directory, its arguments, the exit status and a
    // piece of text that must appear. The mistakes expect status 1 and a message that says what
    // was wrong, with the offending value quoted where there is one.
    void commandLinesAnswerWithoutAWindow_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said");
        // The name and RESIDENCIAL_VERSION are joined by the compiler as neighbouring string
        // literals, so the macro has to remain a quoted string.
        QTest::newRow("version") << "src/residencial-salida" << QStringList{"--version"} << 0 << QByteArray("residencial-salida " RESIDENCIAL_VERSION);
        QTest::newRow("help") << "src/residencial-salida" << QStringList{"--help"} << 0 << QByteArray("deployment.json");
        QTest::newRow("help, in Spanish") << "src/residencial-salida" << QStringList{"-h"} << 0 << QByteArray("Opciones:");
        QTest::newRow("help names the journal's CSV") << "src/residencial-salida" << QStringList{"--help"} << 0
                                                      << QByteArray("--journal-csv DÍAS");
        QTest::newRow("journal CSV without a journal") << "src/residencial-salida" << QStringList{"--journal-csv", "7"} << 1
                                                       << QByteArray("no hay bitácora de salidas en ");
        // A word that is not a number at all. The report's row below uses 0, which is a number but
        // under the minimum of 1; both must be turned down, with the value repeated in the
        // message.
        QTest::newRow("journal CSV of no days") << "src/residencial-salida" << QStringList{"--journal-csv", "siete"} << 1
                                                << QByteArray("--journal-csv pide un número de días (1 o más), no \"siete\"");
        QTest::newRow("help names the report") << "src/residencial-salida" << QStringList{"--help"} << 0
                                               << QByteArray("--journal-report DÍAS --output ARCHIVO.pdf");
        QTest::newRow("report without a journal") << "src/residencial-salida"
                                                  << QStringList{"--journal-report", "7", "--output", "informe.pdf"} << 1
                                                  << QByteArray("no hay bitácora de salidas en ");
        QTest::newRow("report without its file") << "src/residencial-salida" << QStringList{"--journal-report", "7"} << 1
                                                 << QByteArray("--journal-report pide el archivo del informe: --output ARCHIVO.pdf");
        QTest::newRow("report of no days") << "src/residencial-salida"
                                           << QStringList{"--journal-report", "0", "--output", "informe.pdf"} << 1
                                           << QByteArray("--journal-report pide un número de días (1 o más), no \"0\"");
        QTest::newRow("a file without a report") << "src/residencial-salida" << QStringList{"--output", "informe.pdf"} << 1
                                                 << QByteArray("--output solo va con --journal-report");
        // Said without a display, as over SSH, and with the status a mistake has.
        QTest::newRow("no options") << "src/residencial-salida" << QStringList{"--ip", "1.2.3.4"} << 1
                                    << QByteArray("opción desconocida: ip");
        QTest::newRow("no arguments") << "src/residencial-salida" << QStringList{"1.2.3.4"} << 1
                                      << QByteArray("argumento no esperado: 1.2.3.4");
        QTest::newRow("tool version") << "tools/provision/residencial-salida-provision" << QStringList{"--version"} << 0
                                      << QByteArray("residencial-salida-provision " RESIDENCIAL_VERSION);
        QTest::newRow("tool help") << "tools/provision/residencial-salida-provision" << QStringList{"--help"} << 0 << QByteArray("--dir");
    }

    void commandLinesAnswerWithoutAWindow()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, said);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display, no platform: the command line needs neither
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Also changes the current directory, which the next line hands to the process. The object
        // has to live until the process has finished.
        ScopedWorkDir work; // no journal there
        process.setWorkingDirectory(QDir::currentPath());
        process.start(buildDir() + QLatin1Char('/') + program, arguments);
        // Ending by itself is part of what is tested: a program that went on to open its window
        // would still be running after 10 s.
        QVERIFY(process.waitForFinished(10000));
        const QByteArray output = process.readAll();
        QCOMPARE(process.exitCode(), status);
        QVERIFY2(output.contains(said), output.constData());
        // The slash and the end of the name pick out the main program; the provisioning tool's
        // path ends in "-provision" and is left out. The words are from the English text Qt's
        // command line parser produces by itself, which would show wherever the program's Spanish
        // was not used.
        if (program.endsWith(QLatin1String("/residencial-salida"))) {
            for (const char *english : {"Usage", "Options:", "Displays", "Unknown"})
                QVERIFY2(!output.contains(english), output.constData());
        }
    }

    // The administrator's CSV: the exits of the days asked for, on standard output, made
    // without a display; the journal only read. A journal of an earlier program, not in WAL
    // mode, is left exactly as it was: neither brought up to date nor switched.
    void theJournalAsCsvWithoutADisplay_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("this program's journal") << false;
        QTest::newRow("an earlier program's journal") << true;
    }

    void theJournalAsCsvWithoutADisplay()
    {
        QFETCH(bool, earlier);
        ScopedWorkDir work;
        // Records older than the booths' names are this booth's.
        writeFile(QDir::current().filePath(QStringLiteral("deployment.json")), R"({"boothName": "Puerta 2"})");
        const QString path = QDir::current().filePath(ExitJournal::fileName());
        {
            // The inner block ends the journal's life before the file is opened through SQLite
            // directly, read as bytes or given to the program.
            ExitJournal journal(path);
            QVERIFY(awaitTask(journal.open()));
            const QDateTime now = QDateTime::currentDateTime();
            // One exit of two days ago and one of nine. Asked for 7 days, the program must print
            // the first and leave out the second, which gives the three pieces counted below.
            QVERIFY(awaitTask(journal.add({4711, QStringLiteral("Ana Ruiz Delgado"), QStringLiteral("ABC-123"),
                                           QStringLiteral("Calle Los Pinos 12"), now.addDays(-2), QByteArray("jpeg"), {}, {}})));
            QVERIFY(awaitTask(journal.add({4712, QStringLiteral("José Martínez Peña"), QStringLiteral("XYZ-987"),
                                           QStringLiteral("Av. Las Palmas 340"), now.addDays(-9), QByteArray(), {}, {}})));
        }
        if (earlier) {
            // A connection under its own name, so that it neither replaces nor shares one opened
            // elsewhere in this process.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // Leaving WAL mode folds the log into the main file and removes it, so that the bytes
            // compared later are all in one file. user_version is a number SQLite keeps in the
            // file for the application's own use; a lower one marks the journal as an earlier
            // program's.
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode = DELETE")));
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 2")));
            // The order matters to Qt: the query lets go of its result, the connection closes, the
            // last handle is dropped, and then the name can be removed without a warning that it
            // is still in use.
            query.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
        }
        // Taken after all the preparation, so any difference found later was made by the program's
        // run.
        const QByteArray before = readFile(path);
        QProcess process;
        process.setProcessEnvironment(withoutADisplay());
        process.setWorkingDirectory(QDir::currentPath());
        process.start(buildDir() + QStringLiteral("/src/residencial-salida"), {QStringLiteral("--journal-csv"), QStringLiteral("7")});
        QVERIFY(process.waitForFinished(20000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        // The channels are not merged here: a log line on standard error would otherwise be
        // counted as a line of the CSV. Rows end in "\r\n", so splitting at "\n" leaves the "\r"
        // on the heading and an empty piece after the last row.
        const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        QCOMPARE(lines.size(), 3); // heading, the exit of two days ago, the end
        QCOMPARE(lines[0], QByteArray("hora,caseta,visitante,nombre,placa,destino,estado,intentos\r"));
        // The match starts at the comma after the first column, because the hour depends on when
        // the test runs. The booth comes from deployment.json, and an exit with no attempt made
        // reads as waiting to be sent.
        QVERIFY2(lines[1].contains(",\"Puerta 2\",4711,\"Ana Ruiz Delgado\",\"ABC-123\",\"Calle Los Pinos 12\",\"Pendiente de envío\""), lines[1].constData());
        QVERIFY(lines[2].isEmpty());
        if (earlier) {
            // Byte for byte, so even a changed number in the header would show. The missing -wal
            // file tells that the program did not switch the journal to WAL while reading it.
            QCOMPARE(readFile(path), before);
            QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        }
    }

    // The administrator's report: a PDF made without a display, read back as text as a reader
    // would. It names the booth and the site, sums up the period, gives each day its page with
    // its totals, and lists the refused exits and the cars not on the list; it holds no picture
    // and is the owner's alone. One that cannot be written is said so.
    void theJournalReportWithoutADisplay()
    {
        // A failure and not a skip: without the reader nothing of the report's text would be
        // checked, and a skipped test is easily overlooked.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QFAIL("pdftotext is not installed (scripts/setup installs poppler-utils)");
        ScopedWorkDir work;
        writeFile(QDir::current().filePath(QStringLiteral("deployment.json")), R"({"boothName": "Puerta 2"})");
        writeFile(QDir::current().filePath(QStringLiteral("config.json")),
                  R"({"ip": "10.0.0.7", "username": "admin", "port": "554", "portRelay": "80"})");
        // All the times come from this one reading of the clock. refusedAt is kept apart because
        // the heading of its day is worked out from it further down.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime refusedAt = now.addSecs(-600);
        {
            ExitJournal journal(QDir::current().filePath(ExitJournal::fileName()));
            QVERIFY(awaitTask(journal.open()));
            // A failed add gives 0, which QVERIFY takes as false. The state defaults to Pending,
            // as for an exit just noted; the attempts added afterwards move it on.
            const auto add = [&](ExitJournal::Exit exit, ExitJournal::State state = ExitJournal::State::Pending) {
                const std::optional<qint64> id = awaitTask(journal.add(exit, state));
                return id.value_or(0);
            };
            // Three of the four exits carry this picture, so there is something to leave out when
            // the PDF is searched for images. The fourth has none, which accounts for the one exit
            // counted as without a camera image.
            const QByteArray picture("\xff\xd8 una foto \xff\xd9");
            // The four exits below end in four different states: registered after a 200, refused
            // after a 404, without a list, and pending after a send that did not go out. Each
            // state's total in the report is therefore 1, and their sum 4.
            const qint64 sent = add({4711, QStringLiteral("Ana Ruiz Delgado"), QStringLiteral("ABC-123"),
                                     QStringLiteral("Calle Los Pinos 12"), now.addSecs(-900), picture, {}, {}});
            QVERIFY(awaitTask(journal.addAttempt(sent, {now.addSecs(-899), QStringLiteral("answered"), 200},
                                                 ExitJournal::State::Registered)));
            const qint64 refused = add({4712, QStringLiteral("José Martínez Peña"), QStringLiteral("XYZ-987"),
                                        QStringLiteral("Av. Las Palmas 340"), refusedAt, picture, {}, {}});
            QVERIFY(awaitTask(journal.addAttempt(refused, {refusedAt.addSecs(1), QStringLiteral("answered"), 404},
                                                 ExitJournal::State::Refused)));
            QVERIFY(add({0, QStringLiteral("Camioneta blanca"), QStringLiteral("RWW-222-B"), QStringLiteral("Casa 3"),
                         now.addSecs(-300), QByteArray(), {}, {}},
                        ExitJournal::State::WithoutList));
            // The server away since this exit's send: it waits.
            const qint64 waiting = add({4713, QStringLiteral("María Fernanda López"), QStringLiteral("JKL-456"),
                                        QStringLiteral("Casa 9"), now.addSecs(-120), picture, {}, {}});
            QVERIFY(awaitTask(journal.addAttempt(waiting, {now.addSecs(-119), QStringLiteral("not sent"), 0},
                                                 ExitJournal::State::Pending)));
        }
        QProcess process;
        process.setProcessEnvironment(withoutADisplay());
        process.setWorkingDirectory(QDir::currentPath());
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString output = QDir::current().filePath(QStringLiteral("informe.pdf"));
        // Two days, so the exits stay within the period around midnight too: at five past twelve
        // the refused one, ten minutes old, belongs to the day before. The output path is absolute
        // and so does not depend on the working directory.
        process.start(buildDir() + QStringLiteral("/src/residencial-salida"),
                      {QStringLiteral("--journal-report"), QStringLiteral("2"), QStringLiteral("--output"), output});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray said = process.readAll();
        QVERIFY2(process.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("Informe de 2 día(s) escrito en "), said.constData());
        const QByteArray pdf = readFile(output);
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY2(!pdf.contains("/Subtype /Image"), "the report holds a picture");
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(output).constData(), &info), 0);
        // The mask keeps the permission bits and drops the file type, leaving read and write for
        // the owner and nothing for anyone else.
        QCOMPARE(info.st_mode & 0777, 0600u);

        QProcess reader;
        // The layout option keeps the columns of a table row on one line of text, which the
        // patterns below rely on when they join name, plate and destination with " +". The final
        // dash sends the text to standard output.
        reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), output, QStringLiteral("-")});
        QVERIFY(reader.waitForFinished(20000));
        const QString text = QString::fromUtf8(reader.readAllStandardOutput());
        // The argument is a regular expression, so dots and parentheses meant literally are
        // escaped, as in the site's address and in the code after a refusal.
        const auto has = [&text](const QString &pattern) {
            return text.contains(QRegularExpression(pattern));
        };
        QVERIFY2(has(QStringLiteral("Informe de salidas · Caseta Puerta 2")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Sitio 10\\.0\\.0\\.7")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Resumen de 2 días")), qPrintable(text));
        // The summary takes one page and each of the 2 days one more, so 3 in all.
        QVERIFY2(has(QStringLiteral("Página 1 de 3")) && has(QStringLiteral("Página 3 de 3")), qPrintable(text));
        // The day of the refused exit has its page.
        QString day = QLocale(QLocale::Spanish, QLocale::Mexico).toString(refusedAt.date(), QStringLiteral("dddd d 'de' MMMM 'de' yyyy"));
        // The locale writes the weekday in lower case while the report starts the heading with a
        // capital: "lunes" has to become "Lunes" before the search.
        day[0] = day[0].toUpper();
        QVERIFY2(text.contains(day), qPrintable(day + QStringLiteral("\n") + text));
        // The period's totals.
        QVERIFY2(has(QStringLiteral("Salidas +4\\b")), qPrintable(text));
        // The word boundary after the digit matters: without it, a total of 10 or 12 would pass
        // for 1.
        QVERIFY2(has(QStringLiteral("Registradas +1\\b")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Rechazadas +1\\b")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Pendientes de envío +1\\b")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Sin lista +1\\b")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Sin imagen de la cámara +1\\b")), qPrintable(text));
        // The exits to look at, one a line, and the server still away.
        QVERIFY2(has(QStringLiteral("José Martínez Peña +XYZ-987 +Av\\. Las Palmas 340 +Rechazada \\(código 404\\)")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("Camioneta blanca +RWW-222-B +Casa 3 +Sin lista")), qPrintable(text));
        // Comes from the one attempt recorded as "not sent". The refused exit does not count,
        // since an answer of 404 is still an answer from the server.
        QVERIFY2(has(QStringLiteral("Servidor del sitio sin respuesta: 1 vez")), qPrintable(text));
        QVERIFY2(has(QStringLiteral("aún pendiente de envío")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Ana Ruiz Delgado")), "a registered exit is not one to look at");

        // Where it cannot be written, it says so and leaves nothing.
        process.start(buildDir() + QStringLiteral("/src/residencial-salida"),
                      {QStringLiteral("--journal-report"), QStringLiteral("2"), QStringLiteral("--output"),
                       QDir::current().filePath(QStringLiteral("no-existe/informe.pdf"))});
        // The same QProcess is started again, so environment, working directory and merged
        // channels carry over. The folder in the path does not exist, which makes the writing
        // fail.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAll().contains("no se pudo escribir el informe"));
    }

    // Started by a unit of Type=notify with a watchdog: the manager's socket (bound here, read
    // as systemd reads it) hears READY with a STATUS once the first page is up, then a beat
    // at a third of the watchdog's time; the manager's abort, when the beats stop, leaves a
    // line in the log that says why the program ended.
    void aUnitHearsFromTheProgram()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notify"));
        // Non-blocking, so that listen can empty the socket and come back at once, and closed on
        // exec, so the program does not inherit the manager's end.
        const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        QVERIFY(manager >= 0);
        // A failed QVERIFY returns from the middle of the test; the guard closes the socket on
        // that way out as well.
        const auto closeManager = qScopeGuard([manager] { close(manager); });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        // Has to come before the program starts, as there must be a socket at that path for its
        // messages. Those sent while the test is busy elsewhere wait in the socket until listen
        // takes them.
        QCOMPARE(::bind(manager, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QList<QByteArray> heard;
        // Each recv gives one whole datagram, kept as one entry of heard. When none is left the
        // call returns -1 and the loop ends.
        const auto listen = [&] {
            char buffer[4096];
            for (ssize_t got; (got = recv(manager, buffer, sizeof buffer, 0)) >= 0;)
                heard << QByteArray(buffer, int(got));
        };
        // One message can carry several assignments, one a line. Comparing whole lines counts a
        // message once and does not take a longer value that merely begins the same way.
        const auto count = [&](const QByteArray &assignment) {
            return int(std::count_if(heard.cbegin(), heard.cend(),
                                     [&](const QByteArray &m) { return m.split('\n').contains(assignment); }));
        };

        QProcessEnvironment env = programEnvironment();
        // These two variables are how systemd tells a service where to report and how long it may
        // stay silent. The time is in microseconds: 2000000 is 2 s, so a third of it is about 667
        // ms.
        env.insert(QStringLiteral("NOTIFY_SOCKET"), path);
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("2000000"));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
        QByteArray said;
        // The waiting also runs the event loop, which lets QProcess go on taking in the program's
        // output meanwhile.
        QVERIFY(QTest::qWaitFor([&] {
            listen();
            return count("READY=1") > 0;
        }, 20000));
        // The log line of the first page is written before READY goes.
        program.waitForReadyRead(100);
        said += program.readAll();
        QVERIFY2(said.contains("first page shown"), said.constData());
        const QByteArray ready = *std::find_if(heard.cbegin(), heard.cend(),
                                               [](const QByteArray &m) { return m.startsWith("READY=1"); });
        // READY and STATUS are looked for in the same message, so the manager never holds the
        // program for ready without a text to show. With no one signed in, the status says so.
        QVERIFY2(ready.contains("\nSTATUS=") && ready.contains("sesión sin iniciar"), ready.constData());

        // The beats heard so far are taken off, because some may have come during the start. In
        // the 2100 ms that follow there is room for beats at about 667, 1334 and 2001 ms; asking
        // for two leaves a margin for one that comes late.
        const int beats = count("WATCHDOG=1");
        QTest::qWait(2100);
        listen();
        QVERIFY2(count("WATCHDOG=1") - beats >= 2, "a beat every 667 ms");

        // The signal systemd sends by default when a watchdog runs out. Sending it from here tests
        // the program's last words without having to make it hang.
        QCOMPARE(::kill(pid_t(program.processId()), SIGABRT), 0);
        QVERIFY(program.waitForFinished(10000));
        said += program.readAll();
        // A crash exit means that the signal itself ended the process. The program must write its
        // line and still die of the abort, as a normal exit would hide from the manager that
        // something went wrong.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        // The "2 s" in the text is the WATCHDOG_USEC given above, so the two have to be changed
        // together.
        QVERIFY2(said.contains("residencial.service: La ventana no respondió en 2 s: systemd cierra el programa "
                               "(vigilancia) y lo vuelve a abrir."),
                 said.constData());
    }

    // A second copy of the program on the booth's directory (the kiosk's, and one started
    // from the desktop entry) would send the exits that wait a second time: it says so, on
    // its page and in the log, and goes no further.
    void aSecondCopyOnTheSameDirectoryGoesNoFurther()
    {
        QTemporaryDir dir;
        QProcess first;
        first.setWorkingDirectory(dir.path());
        first.setProcessEnvironment(programEnvironment());
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
        QByteArray firstSaid;
        // The second copy may start only once the first has its page up. Started side by side,
        // either of them could be the one that is turned away, and the process number expected
        // below might be the wrong one.
        QVERIFY(QTest::qWaitFor([&] {
            first.waitForReadyRead(100);
            firstSaid += first.readAll();
            return firstSaid.contains("first page shown");
        }, 20000));

        // Read while the first copy runs, because QProcess gives 0 once the process has ended.
        const qint64 firstPid = first.processId();
        QProcess second;
        second.setWorkingDirectory(dir.path());
        second.setProcessEnvironment(programEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
        QByteArray said;
        // The result is kept instead of checked on the spot, so that both copies are stopped
        // before a failed check can leave the test.
        const bool shown = QTest::qWaitFor([&] {
            second.waitForReadyRead(100);
            said += second.readAll();
            return said.contains("page shown: startupErrorPage");
        }, 20000);
        second.terminate();
        second.waitForFinished(5000);
        first.terminate();
        first.waitForFinished(5000);
        QVERIFY2(shown, said.constData());
        // The message has to name the process that holds the directory, which lets whoever reads
        // it find that copy.
        QVERIFY2(said.contains("El programa ya está abierto en esta caseta: el proceso " + QByteArray::number(firstPid)),
                 said.constData());
        QVERIFY2(!said.contains("Bitácora de salidas"), said.constData()); // the journal was left alone
        QVERIFY(!said.contains("page shown: login"));
    }

    // The installer reads in the log whether plates are read, and with what.
    void theLogSaysWhetherPlatesAreRead_data()
    {
        // A row without content writes no deployment.json at all, while "{}" writes one that sets
        // nothing. In the second case the booth falls back on the machine's host name, which the
        // expected text takes from the same machine.
        QTest::addColumn<QByteArray>("deployment");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("by default") << QByteArray() << QByteArray("Lectura de placas: activada");
        QTest::newRow("turned off") << QByteArray(R"({"plateReading": false})")
                                    << QByteArray("Lectura de placas: desactivada (\"plateReading\": false en deployment.json)");
        // And from its first line, which of the site's booths it is.
        QTest::newRow("booth named") << QByteArray(R"({"boothName": "Puerta 2"})")
                                     << QByteArray(" " RESIDENCIAL_VERSION ", caseta Puerta 2\n");
        QTest::newRow("booth by its machine") << QByteArray("{}")
                                              << (QByteArray(" " RESIDENCIAL_VERSION ", caseta ")
                                                  + QSysInfo::machineHostName().toUtf8() + '\n');
    }

    void theLogSaysWhetherPlatesAreRead()
    {
        QFETCH(QByteArray, deployment);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        if (!deployment.isEmpty())
            writeFile(dir.filePath(QStringLiteral("deployment.json")), deployment);
        const QString log = dir.filePath(QStringLiteral("log"));
        QProcessEnvironment env = programEnvironment();
        // With the store out of reach the start is sure to log an installation problem, and that
        // line is what the test waits for before it stops the program and looks for the expected
        // text.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessEnvironment(env);
        program.setStandardErrorFile(log);
        program.start(buildDir() + QStringLiteral("/src/residencial-salida"), {});
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("Problema de instalación"), 20000);
        program.terminate();
        program.waitForFinished(5000);
        const QByteArray lines = readFile(log);
        QVERIFY2(lines.contains(said), lines.constData());
        // The recognition libraries and their versions are looked for only in the run without a
        // deployment.json, where plate reading is on by default.
        if (!deployment.isEmpty())
            return;
        QVERIFY2(lines.contains("Tesseract ") && lines.contains("OpenCV "), lines.constData());
    }

    void startsToSignInWithoutLeakingSecrets()
    {
        QTemporaryDir dir;
        const TestCertificate cert = makeCertificate(dir.path(), QStringLiteral("site"));
        // Each key is made of its own letter, so the two differ throughout and finding one is not
        // mistaken for the other.
        const QString apiKey = testKey(QLatin1Char('P'), 66);
        const QString loginKey = testKey(QLatin1Char('Q'), 100);

        // API key first, login key second, each closed by a newline: the order in which the tool
        // reads them.
        const auto [status, provisionOutput] =
            runProvision(dir.path(), {QStringLiteral("--certificate"), cert.certificatePath},
                         (apiKey + QLatin1Char('\n') + loginKey + QLatin1Char('\n')).toLatin1());
        QVERIFY2(status == 0, provisionOutput.constData());

        // Neither process is given another bus address, so the program looks for the keys in the
        // same store the tool put them in. This test therefore needs a session with a working
        // store.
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
            // The first 24 characters alone are searched for too, which catches a key that was cut
            // short before it was written somewhere.
            QVERIFY(!bytes.contains(apiKey.toLatin1().left(24)));
        }
    }

    void unreadableCertificateStopsAtStart()
    {
        QTemporaryDir dir;
        // The setting names a file that was never made. The program must stop at its error page
        // and not go on to the sign-in page without the pinned certificate.
        writeFile(dir.filePath(QStringLiteral("deployment.json")),
                  R"({"trustedCertificateFile":"no-such-file.pem"})");
        const Run run = runProgram(dir.path(), programEnvironment());
        QCOMPARE(run.firstPage, QStringLiteral("startupErrorPage"));
    }

    // A store out of reach stops the start, and the page (and the log) says which way it is
    // out of reach. Without a bus address the D-Bus libraries would start a bus of their own
    // with an empty store, and the keys would read as never provisioned.
    void storeOutOfReachStopsAtStartSayingWhy_data()
    {
        QTest::addColumn<QString>("bus"); // "bare": a bus of this test with no store on it
        QTest::addColumn<QByteArray>("said");
        // The three rows have the same outcome, startupErrorPage and the same opening of the
        // message, and differ in the reason given after it. That reason tells an administrator
        // whether to look at the address, the store's service or the session.
        QTest::newRow("bus address leads nowhere") << "unix:path=/nonexistent/bus" << QByteArray("no se pudo conectar con su bus");
        QTest::newRow("bus without a store") << "bare" << QByteArray("Secret Service no está en el bus");
        QTest::newRow("no bus address") << "" << QByteArray("DBUS_SESSION_BUS_ADDRESS no está definida");
    }

    void storeOutOfReachStopsAtStartSayingWhy()
    {
        QFETCH(QString, bus);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        QTemporaryDir runtime; // no user bus of systemd in it
        QProcessEnvironment env = programEnvironment();
        // Without an address, D-Bus clients try a socket called bus in this directory. Pointing it
        // at an empty one keeps the developer's own session bus, and the store on it, out of the
        // test.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess bareBus;
        if (bus == QLatin1String("bare")) {
            const QString config = dir.filePath(QStringLiteral("bus.conf"));
            // A session bus that starts no service: nothing owns the store's name.
            writeFile(config, "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
            // Kept in the foreground, so the process QProcess knows is the daemon itself and the
            // kill at the end reaches it. Its address is printed on standard output.
            bareBus.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
            // The first output is the address, which the daemon prints once it is listening, so
            // the program can connect as soon as it starts.
            QVERIFY(bareBus.waitForReadyRead(5000));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bareBus.readLine().trimmed()));
        } else if (bus.isEmpty()) {
            // Removed and not merely left alone: the variable would otherwise come through from
            // the test's own session and lead to a real store.
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        } else {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        }
        const Run run = runProgram(dir.path(), env);
        QCOMPARE(run.firstPage, QStringLiteral("startupErrorPage"));
        QVERIFY2(run.output.contains("Problema de instalación: No se pudieron leer las claves de la instalación: "),
                 run.output.constData());
        QVERIFY2(run.output.contains(said), run.output.constData());
        // A store that could not be asked must not be reported as a missing key, which would send
        // the administrator off to provision again.
        QVERIFY2(!run.output.contains("Falta la clave"), run.output.constData());
        // In the two rows that start no daemon these calls have nothing to act on and return at
        // once.
        bareBus.kill();
        bareBus.waitForFinished(5000);
    }
};

// The test shows no window itself and so needs only a core application, whose event loop serves
// QProcess and the waits; the pages belong to the processes it starts. The include after it brings
// in the moc code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(TstProgramStart)
#include "tst_program_start.moc"
