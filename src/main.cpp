#include "app/my_app.h"
#include "widgets/theme.h"
#include "util/log_format.h"
#include "util/version.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstring>

namespace {

// The program takes no settings on its command line: its help says where they are.
void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Registro de salida de visitantes de la caseta de un fraccionamiento.\n\n"
        "No tiene opciones de funcionamiento. Los ajustes del sitio se escriben en la pantalla de "
        "inicio de sesión y se guardan en config.json (la contraseña de la cámara, en el almacén "
        "de credenciales); los de la instalación están en deployment.json y en el almacén de "
        "credenciales (residencial-salida-provision), o en las credenciales de su unidad de "
        "systemd. Ambos archivos se leen en el directorio de trabajo."));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version answer without a window, and so without a display.
bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "-help", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("residencial-salida"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RESIDENCIAL_VERSION));
    LogFormat::install();
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app); // prints and exits
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(MyApp::kTitle);
    QApplication::setDesktopFileName(QStringLiteral("com.lumeq.ResidencialSalida"));
    {
        // Anything left once Qt took its own options is a mistake: said, and the program ends.
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
    }

    Theme::apply(app);
    MyApp root;
    root.start();
    return QApplication::exec();
}
