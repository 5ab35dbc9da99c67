#include "my_app.h"

#include "widgets/page_stack.h"
#include "views/signin/login.h"
#include "views/startup_error_page.h"
#include "widgets/after_first_paint.h"
#include "util/log.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QMainWindow>

#include <QCoroTask>

Q_LOGGING_CATEGORY(lcStartup, "residencial.startup", QtWarningMsg)

namespace {
MyApp *g_instance = nullptr;

} // namespace

MyApp::MyApp()
{
    Q_ASSERT(!g_instance);
    g_instance = this;
    m_shared.registerAll();

    // A main window, so that a screen reader meets a frame named by the title rather than
    // an anonymous pane.
    auto *window = new QMainWindow;
    m_window = window;
    m_window->setWindowTitle(kTitle);
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->resize(1280, 800);
    m_pageStack = new PageStack(window);
    window->setCentralWidget(m_pageStack);
}

MyApp::~MyApp()
{
    // The screens go before the shared objects they watch, and those before the services
    // (the members, released after).
    delete m_window;
    g_instance = nullptr;
}

MyApp &MyApp::instance()
{
    Q_ASSERT(g_instance);
    return *g_instance;
}

void MyApp::start()
{
    if (DeploymentSettings::instance().fullscreen())
        m_window->showFullScreen();
    else
        m_window->show();
    // The file's problems are known now; the keys come from the credential store, which
    // takes a while to answer: the sign-in page shows meanwhile (an attempt waits for the
    // keys) and gives way to the list of problems if there are any.
    if (DeploymentSettings::instance().problems().isEmpty())
        showFirstPage(new Login);
    checkKeys();
}

QCoro::Task<void> MyApp::checkKeys()
{
    const QPointer<MyApp> self(this);
    try {
        if (!DeploymentSettings::instance().useSystemdCredentials())
            co_await DeploymentSettings::instance().loadKeys();
    } catch (const std::exception &) {
        // loadKeys() collects problems itself; anything else is reported below as a problem.
    }
    if (!self)
        co_return; // the application went while the store answered
    const bool complete = DeploymentSettings::instance().problems().isEmpty();
    if (!complete)
        showIncomplete();
    qCInfo(lcStartup, "installation checked: %s", complete ? "complete" : "incomplete");
}

void MyApp::showIncomplete()
{
    const QStringList problems = DeploymentSettings::instance().problems();
    qCWarning(lcConfig, "La instalación está incompleta: %d ajuste(s) de instalación con problemas.", int(problems.size()));
    // Each problem names what is missing and how to provide it, never a value: the
    // installer reads them here as the operator reads them on the page.
    for (const QString &problem : problems)
        qCWarning(lcConfig, "Problema de instalación: %s", qUtf8Printable(problem));
    auto *page = new StartupErrorPage(problems);
    if (m_pageStack->depth() == 0) {
        showFirstPage(page);
        return;
    }
    while (m_pageStack->canPop())
        m_pageStack->pop();
    runAfterFirstPaint(page, [name = page->objectName()] { qCInfo(lcStartup, "page shown: %s", qUtf8Printable(name)); });
    m_pageStack->replaceTop(page);
}

void MyApp::showFirstPage(QWidget *page)
{
    // Tells once, after the page's first paint, that the program is usable.
    runAfterFirstPaint(page, [this, name = page->objectName()] {
        qCInfo(lcStartup, "first page shown: %s", qUtf8Printable(name));
        qCInfo(lcStartup, "page shown: %s", qUtf8Printable(name));
        emit firstPageShown();
    });
    m_pageStack->push(page);
}
