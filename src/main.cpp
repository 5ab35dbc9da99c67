#include "app/my_app.h"
#include "journal/exit_journal.h"
#include "journal/journal_csv.h"
#include "widgets/theme.h"
#include "util/log_format.h"
#include "util/version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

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
    "                       de los últimos DÍAS días (sin imágenes) y termina. No necesita pantalla.\n";

enum class Asked { Run, Help, Version, JournalCsv, Mistake };

// The whole command line, read before anything needs a window system: an installer over
// SSH without a display is answered as one at the booth is. The options Qt itself takes
// for a window program (-platform, -style, ...) are let through to it.
Asked readCommandLine(int argc, char *argv[], QString *mistake, int *days)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption journalCsv(QStringLiteral("journal-csv"), QString(), QStringLiteral("días"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(journalCsv);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "name", "style", "stylesheet", "session",
                             "geometry", "title", "visual"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("valor")));
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        *mistake = unknown.isEmpty() ? parser.errorText()
                                     : QStringLiteral("opción desconocida: %1").arg(unknown.first());
        return Asked::Mistake;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *mistake = QStringLiteral("argumento no esperado: %1").arg(parser.positionalArguments().first());
        return Asked::Mistake;
    }
    if (parser.isSet(help))
        return Asked::Help;
    if (parser.isSet(version))
        return Asked::Version;
    if (parser.isSet(journalCsv)) {
        bool number = false;
        *days = parser.value(journalCsv).toInt(&number);
        if (!number || *days < 1) {
            *mistake = QStringLiteral("--journal-csv pide un número de días (1 o más), no \"%1\"").arg(parser.value(journalCsv));
            return Asked::Mistake;
        }
        return Asked::JournalCsv;
    }
    return Asked::Run;
}

// The journal of the last `days` days as CSV on standard output; what went wrong on standard
// error. The journal is only read: never made where there is none, never brought up to date,
// never switched to another mode, and no picture is read.
QCoro::Task<int> writeJournalCsv(int days)
{
    ExitJournal &journal = ExitJournal::instance();
    const QString path = journal.path();
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "residencial-salida: no hay bitácora de salidas en %s.\n", qUtf8Printable(path));
        co_return 1;
    }
    const bool open = co_await journal.open();
    if (!open) {
        std::fprintf(stderr, "residencial-salida: no se pudo leer la bitácora de salidas %s: %s.\n", qUtf8Printable(path),
                     qUtf8Printable(journal.problem()));
        co_return 1;
    }
    const QDateTime from = QDateTime::currentDateTime().addDays(-days);
    QList<ExitJournal::Record> records = co_await journal.since(from);
    if (!journal.isAvailable()) {
        std::fprintf(stderr, "residencial-salida: no se pudo leer la bitácora de salidas %s: %s.\n", qUtf8Printable(path),
                     qUtf8Printable(journal.problem()));
        co_return 1;
    }
    // Every waiting exit comes with the day's, however old: the CSV holds the days asked for.
    records.removeIf([&from](const ExitJournal::Record &record) { return record.exit.pressedAt < from; });
    const QByteArray csv = journalCsv(records);
    std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    co_return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("residencial-salida"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RESIDENCIAL_VERSION));
    LogFormat::install();
    QString mistake;
    int days = 0;
    switch (readCommandLine(argc, argv, &mistake, &days)) {
    case Asked::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case Asked::Version:
        std::printf("residencial-salida %s\n", RESIDENCIAL_VERSION);
        return 0;
    case Asked::Mistake:
        std::fprintf(stderr, "residencial-salida: %s. Vea residencial-salida --help.\n", qUtf8Printable(mistake));
        return 1;
    case Asked::JournalCsv: {
        QCoreApplication app(argc, argv);
        const Live<ExitJournal> journal(QString(), ExitJournal::Mode::ReadOnly);
        int status = 1;
        QCoro::Task<void> writing = [](int days, int *status) -> QCoro::Task<void> {
            *status = co_await writeJournalCsv(days);
            QCoreApplication::quit();
        }(days, &status);
        if (!writing.isReady()) // it may have ended before any wait
            QCoreApplication::exec();
        return status;
    }
    case Asked::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(MyApp::kTitle);
    QApplication::setDesktopFileName(QStringLiteral("com.lumeq.ResidencialSalida"));
    Theme::apply(app);
    MyApp root;
    root.start();
    return QApplication::exec();
}
