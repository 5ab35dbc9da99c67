#pragma once

#include "app/my_app.h"
#include "net/client_request.h"
#include "camera_snapshot_server.h"
#include "rtsp_camera.h"
#include "site_server.h"
#include "test_support.h"

#include <QSize>

#include <memory>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class PageStack;

// What every screen test stands on: the simulated site and the camera's snapshot server (and,
// when asked, the real RTSP camera), a working directory, and the application itself (its
// services, shared objects, window and page stack) made from options that point it at the
// site. start() once per test program, setUp() and tearDown() around each test.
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
        std::shared_ptr<Clock> clock = nullptr; // none: the machine's
        ClientRequest::Limits limits = {};      // the site's and the camera's time limits
        std::chrono::milliseconds pictureLimit{40000}; // for each of the site's pictures
        // Settings saved, the client pointed at the site and signed in, as after sign-in.
        bool signedIn = true;
    };

    ScreenFixture();
    ~ScreenFixture();

    bool start(Options options);
    void setUp();
    void tearDown();

    // The application started with `page` as its first page, in a window of `size`, shown
    // and active.
    PageStack *show(QWidget *page, QSize size);
    void resize(QSize size);

    SiteServer &site() const { return *m_site; }
    CameraSnapshotServer &snapshots() const { return *m_snapshots; }
    RtspCamera &camera() const { return *m_camera; }
    QWidget *window() const { return m_app->window(); }
    PageStack *stack() const { return m_app->pageStack(); }
    Services &services() { return m_app->services(); }
    MyApp &app() { return *m_app; }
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
    std::unique_ptr<MyApp> m_app;
    int m_exitStatus = -1;
};
