#pragma once

#include "camera_snapshot_server.h"
#include "providers/shared_objects.h"
#include "rtsp_camera.h"
#include "site_server.h"
#include "test_services.h"
#include "test_support.h"
#include "widgets/key_handlers.h"
#include "widgets/picture_service.h"
#include "widgets/program_exit.h"

#include <QSize>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class PageStack;

// What every screen test stands on: the simulated site and the camera's snapshot server (and,
// when asked, the real RTSP camera), a working directory, the application's services and
// shared objects, and a window with its page stack. start() once per test program,
// setUp() and tearDown() around each test.
class ScreenFixture
{
public:
    struct Options
    {
        // The camera's user: tests that run side by side share one credential store, keyed
        // by address and user, so each program has its own.
        QString cameraUser;
        QString cameraPassword = QStringLiteral("pw");
        bool rtspCamera = false;
        PlayerRegistry::EngineFactory engines = {};
        // Settings saved, the client pointed at the site and signed in, as after sign-in.
        bool signedIn = true;
    };

    ScreenFixture();
    ~ScreenFixture();

    bool start(Options options);
    void setUp();
    void tearDown();

    // A window of `size` whose page stack holds `page`, shown and active.
    PageStack *show(QWidget *page, QSize size);
    void resize(QSize size);

    SiteServer &site() const { return *m_site; }
    CameraSnapshotServer &snapshots() const { return *m_snapshots; }
    RtspCamera &camera() const { return *m_camera; }
    QWidget *window() const { return m_window.get(); }
    PageStack *stack() const { return m_stack; }
    TestServices &services() { return *m_services; }
    const Options &options() const { return m_options; }
    // What the close button asked for: the exit status, or -1.
    int exitStatus() const { return m_exitStatus; }

private:
    Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<CameraSnapshotServer> m_snapshots;
    std::unique_ptr<RtspCamera> m_camera;
    std::unique_ptr<ScopedWorkDir> m_work;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<PictureService> m_pictures;
    std::unique_ptr<KeyHandlers> m_keys;
    std::unique_ptr<ProgramExit> m_exit;
    std::unique_ptr<SharedObjects> m_shared;
    std::unique_ptr<QWidget> m_window;
    PageStack *m_stack = nullptr;
    int m_exitStatus = -1;
};
