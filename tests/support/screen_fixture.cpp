#include "screen_fixture.h"

#include "providers/config_provider.h"
#include "test_site.h"
#include "widgets/page_stack.h"

#include <QApplication>
#include <QtTest>

ScreenFixture::ScreenFixture() = default;

ScreenFixture::~ScreenFixture()
{
    tearDown();
}

bool ScreenFixture::start(Options options)
{
    m_options = std::move(options);
    m_site = startTestSite(m_dir.path());
    if (!m_site)
        return false;
    m_snapshots = std::make_unique<CameraSnapshotServer>(m_options.cameraUser, m_options.cameraPassword);
    if (!m_snapshots->start(0))
        return false;
    if (m_options.rtspCamera) {
        m_camera = std::make_unique<RtspCamera>(m_options.cameraUser, m_options.cameraPassword);
        if (!m_camera->start(0))
            return false;
    }
    return true;
}

void ScreenFixture::setUp()
{
    m_work = std::make_unique<ScopedWorkDir>();
    m_services = std::make_unique<TestServices>(siteServices(*m_site, {.engines = m_options.engines}));
    m_pictures = std::make_unique<PictureService>();
    m_keys = std::make_unique<KeyHandlers>();
    m_exitStatus = -1;
    m_exit = std::make_unique<ProgramExit>([this](int status) { m_exitStatus = status; });
    m_shared = std::make_unique<SharedObjects>();
    m_shared->registerAll();

    m_site->setFault(SiteServer::Fault::None);
    m_site->setRawReply({}, 0);
    m_site->setVisitors(SiteSim::seedVisitors());
    m_snapshots->setMode(CameraSnapshotServer::Mode::Digest);
    if (m_camera) {
        m_camera->setFrozen(false);
        if (!m_camera->isRunning())
            QVERIFY(m_camera->start(m_camera->port()));
    }
    if (m_options.signedIn) {
        const QString rtspPort = m_camera ? QString::number(m_camera->port()) : QStringLiteral("554");
        awaitTask(SharedObjects::read<ConfigProvider>().setObjConfig(QStringLiteral("127.0.0.1"), m_options.cameraUser,
                                                                     m_options.cameraPassword, rtspPort,
                                                                     QString::number(m_snapshots->port())));
        m_services->client.setCurrentServer(QStringLiteral("127.0.0.1"));
        m_services->client.setAuthToken(m_site->issueToken());
    }
    m_site->clearRequests();
}

void ScreenFixture::tearDown()
{
    // Pictures still on their way belong to this test, not the next.
    if (m_pictures)
        QTRY_COMPARE(m_pictures->requestsPending(), 0);
    m_window.reset();
    m_stack = nullptr;
    m_shared.reset();
    m_exit.reset();
    m_keys.reset();
    m_pictures.reset();
    m_services.reset();
    m_work.reset();
}

PageStack *ScreenFixture::show(QWidget *page, QSize size)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(size);
    m_stack = new PageStack(m_window.get());
    m_stack->setGeometry(QRect(QPoint(), size));
    m_stack->push(page);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the test window was not exposed");
    QApplication::setActiveWindow(m_window.get());
    return m_stack;
}

void ScreenFixture::resize(QSize size)
{
    m_window->resize(size);
    m_stack->setGeometry(QRect(QPoint(), size));
    QCoreApplication::processEvents();
}
