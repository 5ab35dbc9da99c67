#include "app/my_app.h"
#include "widgets/theme.h"
#include "util/log_format.h"
#include "util/version.h"

#include <QApplication>
#include <QCommandLineParser>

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
    "Opciones:\n"
    "  -h, --help     Muestra esta ayuda y termina.\n"
    "  -v, --version  Muestra la versión y termina.\n";

enum class Asked { Run, Help, Version, Mistake };

// The whole command line, read before anything needs a window system: an installer over
// SSH without a display is answered as one at the booth is. The options Qt itself takes
// for a window program (-platform, -style, ...) are let through to it.
Asked readCommandLine(int argc, char *argv[], QString *mistake)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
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
    return Asked::Run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("residencial-salida"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RESIDENCIAL_VERSION));
    LogFormat::install();
    QString mistake;
    switch (readCommandLine(argc, argv, &mistake)) {
    case Asked::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case Asked::Version:
        std::printf("residencial-salida %s\n", RESIDENCIAL_VERSION);
        return 0;
    case Asked::Mistake:
        std::fprintf(stderr, "residencial-salida: %s. Vea residencial-salida --help.\n", qUtf8Printable(mistake));
        return 1;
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
