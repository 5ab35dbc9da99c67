#include "app/my_app.h"
#include "net/my_http_overrides.h"
#include "widgets/theme.h"
#include "camera/video_engine.h"
#include "config/deployment_settings.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("residencial-salida"));
    QApplication::setApplicationDisplayName(MyApp::kTitle);
    QApplication::setDesktopFileName(QStringLiteral("residencial-salida"));

    Theme::apply(app);
    MyApp root;
    DeploymentSettings &deployment = root.deployment();
    deployment.loadFile();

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
