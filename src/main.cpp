#include "app/my_app.h"
#include "net/my_http_overrides.h"
#include "widgets/theme.h"
#include "camera/video_engine.h"
#include "config/deployment_settings.h"
#include "config/site_config.h"
#include "util/log.h"
#include "util/log_format.h"
#include "util/version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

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

void logStart(const DeploymentSettings &deployment)
{
    qCInfo(lcConfig, "%s %s", qUtf8Printable(MyApp::kTitle), RESIDENCIAL_VERSION);
    qCInfo(lcConfig, "Directorio de trabajo: %s", qUtf8Printable(QDir::currentPath()));
    qCInfo(lcConfig, "Ajustes del sitio: %s", qUtf8Printable(QFileInfo(SiteConfigFile::path()).absoluteFilePath()));
    qCInfo(lcConfig, "Ajustes de la instalación: %s%s", qUtf8Printable(QFileInfo(DeploymentSettings::filePath()).absoluteFilePath()),
           QFileInfo::exists(DeploymentSettings::filePath()) ? "" : " (no existe: valores por omisión)");
    if (deployment.trustedCertificate())
        qCInfo(lcConfig, "Certificado del servidor fijado: %s",
               qUtf8Printable(QFileInfo(DeploymentSettings::filePath()).dir().absoluteFilePath(deployment.trustedCertificateFile())));
    else
        qCInfo(lcConfig, "Certificado del servidor: sin fijar (se verifica con las autoridades del sistema)");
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
    DeploymentSettings &deployment = root.deployment();
    deployment.loadFile();
    logStart(deployment);

    VideoEngine::setForced(deployment.videoEngine());
    // Before any request: a certificate that could not be read leaves verification as
    // strict as ever; the start-up page then says what is wrong with the file.
    MyHttpOverrides::install(std::make_shared<MyHttpOverrides>(deployment.trustedCertificate()));
    // The engines load after the first page is up: on a small machine they would otherwise
    // take the processor from the window's start.
    QObject::connect(&root, &MyApp::firstPageShown, &root, [] { VideoEngine::initialise(); });
    root.start();
    return QApplication::exec();
}
