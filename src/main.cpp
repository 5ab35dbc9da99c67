/*
 * Reads the command line before any application object exists, then prints a text, runs one
 * administrator's task or starts the window program. A task is a coroutine that reads the journal
 * in read-only mode, writes a CSV or a PDF and gives the exit status; runTask() drives it on the
 * event loop. The tasks reach the settings and the journal through instance(), so main() makes
 * both, and loads the settings, before it starts one. What the user asked for goes to standard
 * output, what went wrong to standard error.
 */
#include "app/my_app.h"
#include "journal/exit_journal.h"
#include "config/deployment_settings.h"
#include "config/site_config.h"
#include "journal/journal_csv.h"
#include "views/journal/journal_report.h"
#include "widgets/theme.h"
#include "util/log_format.h"
#include "util/version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Written by hand, as the options below carry no descriptions for the parser to print: a new
// option has to be added here too.
const char *const kHelp =
    "Uso: residencial-salida [opciones]\n"
    "\n"
    "Registro de salida de visitantes de la caseta de un fraccionamiento.\n"
    "\n"
    "No tiene opciones de funcionamiento. Los ajustes del sitio se escriben en la pantalla de\n"
    "inicio de sesión y se guardan en config.json (la contraseña de la cámara, en el almacén de\n"
    "credenciales); los de la instalación están en deployment.json y en el almacén de credenciales\n"
    "(residencial-salida-provision), o en las credenciales de su unidad de systemd. Ambos\n"
    "archivos se leen en el directorio de trabajo.\n"
    "\n"
    "La bitácora de salidas de la caseta es salidas.sqlite, en el mismo directorio.\n"
    "\n"
    "Opciones:\n"
    "  -h, --help           Muestra esta ayuda y termina.\n"
    "  -v, --version        Muestra la versión y termina.\n"
    "  --journal-csv DÍAS   Escribe en la salida estándar, como CSV, las salidas de la bitácora\n"
    "                       de los últimos DÍAS días (sin imágenes) y termina. No necesita pantalla.\n"
    "  --journal-report DÍAS --output ARCHIVO.pdf\n"
    "                       Escribe en ARCHIVO.pdf el informe de la caseta de los últimos DÍAS días\n"
    "                       (hoy y los anteriores; a lo sumo los que guarda la bitácora): un resumen\n"
    "                       y una página por día, sin imágenes, y termina. No necesita pantalla.\n";

enum class Asked { Run, Help, Version, JournalCsv, JournalReport, Mistake };

// `days` counts for the two journal tasks, `output` for the report alone, and `mistake` holds the
// reason when `asked` is Mistake. Left untouched, it asks for the normal run.
struct Request
{
    Asked asked = Asked::Run;
    int days = 0;
    QString output;
    QString mistake;
};

// "--option DÍAS": a whole number of days, 1 or more.
bool readDays(const QString &option, const QString &value, Request *request)
{
    bool number = false;
    // toInt() gives 0 and clears `number` for a text that is no number or does not fit an int. "0"
    // and "-3" do parse, so the range is tested apart.
    request->days = value.toInt(&number);
    if (number && request->days >= 1)
        return true;
    request->mistake = QStringLiteral("--%1 pide un número de días (1 o más), no \"%2\"").arg(option, value);
    request->asked = Asked::Mistake;
    return false;
}

// The whole command line, read before anything needs a window system: an installer over
// SSH without a display is answered as one at the booth is. The options Qt itself takes
// for a window program (-platform, -style, ...) are let through to it.
Request readCommandLine(int argc, char *argv[])
{
    Request request;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // Qt's own options come with one dash: "-platform" has to be read as one long name, not as a
    // run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption journalCsv(QStringLiteral("journal-csv"), QString(), QStringLiteral("días"));
    const QCommandLineOption journalReport(QStringLiteral("journal-report"), QString(), QStringLiteral("días"));
    const QCommandLineOption output(QStringLiteral("output"), QString(), QStringLiteral("archivo"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(journalCsv);
    parser.addOption(journalReport);
    parser.addOption(output);
    // These take a value, and the parser must know it: otherwise, in "-platform offscreen", the
    // second word would be left as a positional argument and refused below. The values are not
    // used here; Qt reads them from argv itself.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "name", "style", "stylesheet", "session",
                             "geometry", "title", "visual"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("valor")));
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    const auto mistake = [&request](const QString &why) {
        request.mistake = why;
        request.asked = Asked::Mistake;
        return request;
    };
    // parse() only reports a failure, where process() would print and end the program by itself.
    // Without an unknown option the cause is another one, such as a missing value, and the
    // parser's own text tells it.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return mistake(unknown.isEmpty() ? parser.errorText()
                                         : QStringLiteral("opción desconocida: %1").arg(unknown.first()));
    }
    if (!parser.positionalArguments().isEmpty())
        return mistake(QStringLiteral("argumento no esperado: %1").arg(parser.positionalArguments().first()));
    // Help wins over version, and both over the journal options, so "--help --journal-csv x" shows
    // the help without looking at "x". A line that does not parse has been refused already.
    if (parser.isSet(help)) {
        request.asked = Asked::Help;
        return request;
    }
    if (parser.isSet(version)) {
        request.asked = Asked::Version;
        return request;
    }
    if (parser.isSet(journalCsv) && parser.isSet(journalReport))
        return mistake(QStringLiteral("--journal-csv y --journal-report van cada una por su lado"));
    if (parser.isSet(output) && !parser.isSet(journalReport))
        return mistake(QStringLiteral("--output solo va con --journal-report"));
    if (parser.isSet(journalCsv)) {
        // On a bad number readDays() has already turned the request into a Mistake, so it is
        // returned as it stands either way.
        if (readDays(QStringLiteral("journal-csv"), parser.value(journalCsv), &request))
            request.asked = Asked::JournalCsv;
        return request;
    }
    if (parser.isSet(journalReport)) {
        if (!readDays(QStringLiteral("journal-report"), parser.value(journalReport), &request))
            return request;
        request.output = parser.value(output);
        // Empty both when --output is absent and when it is given an empty name.
        if (request.output.isEmpty())
            return mistake(QStringLiteral("--journal-report pide el archivo del informe: --output ARCHIVO.pdf"));
        request.asked = Asked::JournalReport;
        return request;
    }
    return request;
}

// The journal's records from `from` on (and every one that waits, however old), read without
// changing anything: never made where there is none, never brought up to date, never switched
// to another mode, and no picture read. None, with what went wrong on standard error, when it
// cannot be read.
QCoro::Task<std::optional<QList<ExitJournal::Record>>> readJournal(QDateTime from)
{
    // `from` is taken by value because the coroutine may be suspended at its waits: a reference
    // could outlive the caller's date.
    ExitJournal &journal = ExitJournal::instance();
    const QString path = journal.path();
    // Looked at before opening, so that a journal that does not exist gets its own message.
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "residencial-salida: no hay bitácora de salidas en %s.\n", qUtf8Printable(path));
        co_return std::nullopt;
    }
    const bool open = co_await journal.open();
    if (!open) {
        std::fprintf(stderr, "residencial-salida: no se pudo leer la bitácora de salidas %s: %s.\n", qUtf8Printable(path),
                     qUtf8Printable(journal.problem()));
        co_return std::nullopt;
    }
    QList<ExitJournal::Record> records = co_await journal.since(from);
    // Asked again after the read: the list alone could not tell a read that failed from a journal
    // with nothing in it.
    if (!journal.isAvailable()) {
        std::fprintf(stderr, "residencial-salida: no se pudo leer la bitácora de salidas %s: %s.\n", qUtf8Printable(path),
                     qUtf8Printable(journal.problem()));
        co_return std::nullopt;
    }
    co_return records;
}

// The journal of the last `days` days as CSV on standard output.
QCoro::Task<int> writeJournalCsv(int days)
{
    // Counted back from this very moment, not from midnight: 2 days asked for at 15:30 on the 10th
    // start at 15:30 on the 8th. The report goes by whole calendar days instead.
    const QDateTime from = QDateTime::currentDateTime().addDays(-days);
    std::optional<QList<ExitJournal::Record>> records = co_await readJournal(from);
    if (!records)
        co_return 1;
    // Every waiting exit comes with the day's, however old: the CSV holds the days asked for.
    records->removeIf([&from](const ExitJournal::Record &record) { return record.exit.pressedAt < from; });
    const QByteArray csv = journalCsv(*records, DeploymentSettings::instance().boothName());
    std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    // Buffered output may fail only when it is flushed, so the flush decides the exit status.
    co_return std::fflush(stdout) == 0 ? 0 : 1;
}

// The site server's address as the booth was last signed in to it.
QString siteAddress()
{
    QFile file(SiteConfigFile::path());
    if (file.open(QIODevice::ReadOnly)) {
        // The address is only a line of the report, so a configuration that does not parse must
        // not stop it: a file that cannot be opened, a malformed one and an empty address all end
        // in the same fallback text.
        try {
            const QString ip = SiteConfigFile::parse(file.readAll()).ip;
            if (!ip.isEmpty())
                return ip;
        } catch (const SiteConfigError &) {
        }
    }
    return QStringLiteral("sin configurar");
}

// The report of today and the `days - 1` days before it, as a PDF at `output`.
QCoro::Task<int> writeJournalReport(int days, QString output)
{
    const DeploymentSettings &deployment = DeploymentSettings::instance();
    // Asking for too many days is no error: the notice goes to standard error and the report is
    // made with the days the journal keeps. `days` is lowered before the first day is worked out
    // from it.
    if (days > deployment.journalDays()) {
        std::fprintf(stderr, "residencial-salida: la bitácora guarda %d días; el informe es de esos.\n",
                     deployment.journalDays());
        days = deployment.journalDays();
    }
    JournalReport report;
    // The clock is read once, so that `now` and the last day agree even when the task runs across
    // midnight.
    report.now = QDateTime::currentDateTime();
    report.lastDay = report.now.date();
    // Today is one of the days: 7 days on the 10th start on the 4th, and 1 day makes the first and
    // the last the same.
    report.firstDay = report.lastDay.addDays(1 - days);
    std::optional<QList<ExitJournal::Record>> records = co_await readJournal(QDateTime(report.firstDay, QTime(0, 0)));
    if (!records)
        co_return 1;
    // Waiting exits from before the first day are still among these; unlike the CSV, nothing is
    // taken out here.
    report.records = std::move(*records);
    report.booth = deployment.boothName();
    report.site = siteAddress();
    QString error;
    if (!report.write(output, &error)) {
        std::fprintf(stderr, "residencial-salida: no se pudo escribir el informe %s: %s.\n", qUtf8Printable(output),
                     qUtf8Printable(error));
        co_return 1;
    }
    std::printf("Informe de %d día(s) escrito en %s.\n", days, qUtf8Printable(QFileInfo(output).absoluteFilePath()));
    co_return std::fflush(stdout) == 0 ? 0 : 1;
}

// Runs one of the administrator's tasks to its end on the application's loop, which
// `app` is: its exit status.
int runTask(QCoro::Task<int> task)
{
    // Stays a failure unless the task ends and gives its own status.
    int status = 1;
    // The task and the pointer are passed as arguments, not captured: the lambda object is gone
    // after this statement, while arguments live on in the coroutine's frame. `status` outlives
    // its use because this function stays until the loop has ended.
    QCoro::Task<void> running = [](QCoro::Task<int> task, int *status) -> QCoro::Task<void> {
        *status = co_await std::move(task);
        QCoreApplication::quit();
    }(std::move(task), &status);
    // In that case quit() was called with no loop running and had no effect, so entering the loop
    // now would never return.
    if (!running.isReady()) // it may have ended before any wait
        QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("residencial-salida"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RESIDENCIAL_VERSION));
    LogFormat::install();
    const Request request = readCommandLine(argc, argv);
    switch (request.asked) {
    case Asked::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case Asked::Version:
        std::printf("residencial-salida %s\n", RESIDENCIAL_VERSION);
        return 0;
    case Asked::Mistake:
        std::fprintf(stderr, "residencial-salida: %s. Vea residencial-salida --help.\n", qUtf8Printable(request.mistake));
        return 1;
    case Asked::JournalCsv: {
        // The CSV needs an event loop but neither fonts nor a window system. Declared first, `app`
        // is destroyed last, after the journal and the settings.
        QCoreApplication app(argc, argv);
        Live<DeploymentSettings> deployment;
        deployment->loadFile();
        const Live<ExitJournal> journal(QString(), ExitJournal::Mode::ReadOnly);
        return runTask(writeJournalCsv(request.days));
    }
    case Asked::JournalReport: {
        // Made without a display, over SSH as at the booth: the PDF needs fonts, not a screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The platform plugin is chosen while this object is built, so the variable above has to
        // be set before it.
        QGuiApplication app(argc, argv);
        Live<DeploymentSettings> deployment;
        deployment->loadFile();
        const Live<ExitJournal> journal(QString(), ExitJournal::Mode::ReadOnly);
        return runTask(writeJournalReport(request.days, request.output));
    }
    case Asked::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(MyApp::kTitle);
    QApplication::setDesktopFileName(QStringLiteral("com.lumeq.ResidencialSalida"));
    Theme::apply(app);
    // Declared after `app`, so it is destroyed while the application object still exists.
    MyApp root;
    root.start();
    return QApplication::exec();
}
