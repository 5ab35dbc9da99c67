/*
 * Keeps the simulated servers running for a whole test program while giving each test a fresh
 * application. start() brings up the site, the snapshot server and, if asked, the RTSP camera;
 * setUp() puts them back to a known state and builds the application against them. show() and
 * resize() work on that application's window, so they need setUp() first.
 */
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
    // Built with the same user and password that setUp() saves in the settings, so the two match.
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
    // Reset before the application exists, because its exit callback writes here.
    m_exitStatus = -1;
    m_app = std::make_unique<MyApp>(siteServices(
        *m_site, {.clock = m_options.clock,
                  .limits = m_options.limits,
                  .pictures = {.replyLimit = m_options.pictureLimit},
                  .engines = m_options.engines,
                  .exit = [this](int status) { m_exitStatus = status; }}));

    m_site->setFault(SiteServer::Fault::None);
    m_site->setRawReply({}, 0);
    m_site->releaseExits();
    m_site->setVisitors(SiteSim::seedVisitors());
    m_snapshots->setMode(CameraSnapshotServer::Mode::Digest);
    if (m_camera) {
        m_camera->setFrozen(false);
        // A test may have stopped the camera; it restarts on its own port.
        if (!m_camera->isRunning())
            QVERIFY(m_camera->start(m_camera->port()));
    }
    if (m_options.signedIn) {
        const QString rtspPort = m_camera ? QString::number(m_camera->port()) : QStringLiteral("554");
        awaitTask(SharedObjects::read<ConfigProvider>().setObjConfig(QStringLiteral("127.0.0.1"), m_options.cameraUser,
                                                                     m_options.cameraPassword, rtspPort,
                                                                     QString::number(m_snapshots->port())));
        services().client().setCurrentServer(QStringLiteral("127.0.0.1"));
        services().client().setAuthToken(m_site->issueToken());
    }
    // Last, so a test that counts requests starts from zero.
    m_site->clearRequests();
}

void ScreenFixture::tearDown()
{
    // Pictures still on their way belong to this test, not the next.
    if (m_app)
        QTRY_COMPARE(services().pictures().requestsPending(), 0);
    // The application goes while its working directory still exists.
    m_app.reset();
    m_work.reset();
}

PageStack *ScreenFixture::show(QWidget *page, QSize size)
{
    window()->resize(size);
    m_app->start(page);
    if (!QTest::qWaitForWindowExposed(window()))
        qWarning("the test window was not exposed");
    QApplication::setActiveWindow(window());
    return stack();
}

void ScreenFixture::resize(QSize size)
{
    window()->resize(size);
    // Delivers queued events, such as relayouts, before the caller looks.
    QCoreApplication::processEvents();
}
