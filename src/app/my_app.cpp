#include "my_app.h"

#include "service_notifier.h"

#include "camera/video_engine.h"
#include "config/site_config.h"
#include "providers/exits.h"
#include "providers/plate_watch.h"
#include "util/log.h"
#include "util/version.h"
#include "views/signin/login.h"
#include "views/startup_error_page.h"
#include "widgets/after_first_paint.h"
#include "widgets/page_stack.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QCoroTask>

namespace {

void logStart(const DeploymentSettings &deployment)
{
    // Which booth of the site this log is of, from its first line.
    qCInfo(lcConfig, "%s %s, caseta %s", qUtf8Printable(MyApp::kTitle), RESIDENCIAL_VERSION,
           qUtf8Printable(deployment.boothName()));
    qCInfo(lcConfig, "Directorio de trabajo: %s", qUtf8Printable(QDir::currentPath()));
    qCInfo(lcConfig, "Ajustes del sitio: %s", qUtf8Printable(QFileInfo(SiteConfigFile::path()).absoluteFilePath()));
    qCInfo(lcConfig, "Ajustes de la instalación: %s%s", qUtf8Printable(QFileInfo(DeploymentSettings::filePath()).absoluteFilePath()),
           QFileInfo::exists(DeploymentSettings::filePath()) ? "" : " (no existe: valores por omisión)");
    if (deployment.trustedCertificate())
        qCInfo(lcConfig, "Certificado del servidor fijado: %s",
               qUtf8Printable(QFileInfo(DeploymentSettings::filePath()).dir().absoluteFilePath(deployment.trustedCertificateFile())));
    else
        qCInfo(lcConfig, "Certificado del servidor: sin fijar (se verifica con las autoridades del sistema)");
    qCInfo(lcConfig, "Lectura de placas: %s", qUtf8Printable(PlateWatch::describe(deployment.plateReading())));
}

} // namespace

MyApp::MyApp()
    : MyApp(Services::Options{})
{
}

MyApp::MyApp(Services::Options options)
    : m_services(std::move(options))
    , m_window(new AppWindow)
{
}

MyApp::~MyApp()
{
    // The screens go before the shared objects they watch, and those before the services.
    delete m_window;
    m_notifier.reset();
}

void MyApp::start(QWidget *firstPage)
{
    DeploymentSettings &deployment = m_services.deployment();
    if (!m_services.installationGiven()) {
        deployment.loadFile();
        // Before any request: a certificate that could not be read leaves verification as
        // strict as ever; the start-up page then says what is wrong with the file.
        m_services.http().setTrustedCertificate(deployment.trustedCertificate());
    }
    logStart(deployment);
    // A unit that started the program hears from it from now on; nothing without one.
    m_notifier = std::make_unique<ServiceNotifier>(m_services);
    connect(this, &MyApp::firstPageShown, m_notifier.get(), &ServiceNotifier::ready);
    // One program per booth's journal: a second copy would send the exits that wait a second
    // time. It says so and goes no further.
    if (m_services.journal().claim() == ExitJournal::Claim::HeldByAnother) {
        delete firstPage;
        showAlreadyRunning();
        return;
    }
    // The journal opens now: old exits go, and those waiting from a former run are counted.
    SharedObjects::read<Exits>().begin();
    VideoEngine::setForced(deployment.videoEngine());
    // The engines load after the first page is up: on a small machine they would otherwise
    // take the processor from the window's start. Players given engines of their own need
    // no probe.
    if (!m_services.players().engines())
        connect(this, &MyApp::firstPageShown, this, [] { VideoEngine::initialise(); });

    if (deployment.fullscreen())
        m_window->showFullScreen();
    else
        m_window->show();
    // The file's problems are known now; the keys come from the credential store, which
    // takes a while to answer: the first page shows meanwhile (a sign-in waits for the
    // keys) and gives way to the list of problems if there are any.
    if (deployment.problems().isEmpty())
        showFirstPage(firstPage ? firstPage : new Login);
    else
        delete firstPage;
    checkKeys();
}

QCoro::Task<void> MyApp::checkKeys()
{
    const QPointer<MyApp> self(this);
    DeploymentSettings &deployment = m_services.deployment();
    if (!m_services.installationGiven()) {
        try {
            if (!deployment.useSystemdCredentials())
                co_await deployment.loadKeys();
        } catch (const std::exception &) {
            // loadKeys() collects problems itself; anything else is reported below as a problem.
        }
        if (!self)
            co_return; // the application went while the store answered
    }
    const bool complete = deployment.problems().isEmpty();
    if (!complete)
        showIncomplete();
    qCInfo(lcStartup, "installation checked: %s", complete ? "complete" : "incomplete");
}

void MyApp::showIncomplete()
{
    const QStringList problems = m_services.deployment().problems();
    qCWarning(lcConfig, "La instalación está incompleta: %d ajuste(s) de instalación con problemas.", int(problems.size()));
    // Each problem names what is missing and how to provide it, never a value: the
    // installer reads them here as the operator reads them on the page.
    for (const QString &problem : problems)
        qCWarning(lcConfig, "Problema de instalación: %s", qUtf8Printable(problem));
    if (m_notifier)
        m_notifier->update();
    auto *page = new StartupErrorPage(problems);
    PageStack *stack = pageStack();
    if (stack->depth() == 0) {
        showFirstPage(page);
        return;
    }
    while (stack->canPop())
        stack->pop();
    // The page it replaces may not have been painted yet: this one is then the first.
    runAfterFirstPaint(page, [this, name = page->objectName()] {
        if (!m_firstPageShown) {
            m_firstPageShown = true;
            qCInfo(lcStartup, "first page shown: %s", qUtf8Printable(name));
            qCInfo(lcStartup, "page shown: %s", qUtf8Printable(name));
            emit firstPageShown();
            return;
        }
        qCInfo(lcStartup, "page shown: %s", qUtf8Printable(name));
    });
    stack->replaceTop(page);
}

void MyApp::showAlreadyRunning()
{
    const ExitJournal &journal = m_services.journal();
    qCWarning(lcConfig, "El programa ya está abierto en esta caseta: el proceso %lld usa la bitácora %s; este no sigue.",
              journal.holderPid(), qUtf8Printable(journal.path()));
    m_window->show();
    showFirstPage(new StartupErrorPage(
        {QStringLiteral("Otra ventana de este programa (proceso %1) ya registra las salidas de este directorio (%2). "
                        "Use esa ventana; esta puede cerrarse.")
             .arg(journal.holderPid())
             .arg(QDir::toNativeSeparators(QFileInfo(journal.path()).absolutePath()))},
        QStringLiteral("El programa ya está abierto en esta caseta")));
}

void MyApp::showFirstPage(QWidget *page)
{
    // Tells once, after the page's first paint, that the program is usable.
    runAfterFirstPaint(page, [this, name = page->objectName()] {
        m_firstPageShown = true;
        qCInfo(lcStartup, "first page shown: %s", qUtf8Printable(name));
        qCInfo(lcStartup, "page shown: %s", qUtf8Printable(name));
        emit firstPageShown();
    });
    pageStack()->push(page);
}
