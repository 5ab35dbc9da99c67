#pragma once

// What the main screen's tests share: the fixture, the main page shown at a size, and the
// few things they ask of it.

#include "screen_fixture.h"
#include "rtsp_camera.h"
#include "test_support.h"
#include "providers/config_provider.h"
#include "providers/shared_objects.h"
#include "views/camera/camera_view.h"
#include "journal/exit_journal.h"
#include "models/visitor.h"
#include "views/main/principal.h"
#include "views/signin/login.h"
#include "views/visitors/visitor_list_model.h"
#include "views/visitors/visitors_list.h"
#include "widgets/page_stack.h"
#include "widgets/stateful_wrapper.h"
#include "widgets/video_view.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QObject>
#include <QtTest>

class MainScreenTest : public QObject
{
protected:
    ScreenFixture m_fx;
    Principal *m_page = nullptr;

    // The fixture with the real RTSP camera, played by GStreamer, for a camera user of its
    // own (tests run side by side share one credential store, keyed by address and user).
    bool startWithTheCamera(const QString &user, std::shared_ptr<Clock> clock = nullptr)
    {
        PlayerRegistry::EngineFactory engines = gstreamerEngines();
        return engines
               && m_fx.start({.cameraUser = user, .cameraPassword = QStringLiteral("p@ss:w0rd"), .rtspCamera = true,
                              .engines = engines, .clock = std::move(clock)});
    }
    // The fixture for tests that start at the sign-in page, with the real RTSP camera, a
    // clock they move, and short limits for a server that does not answer.
    bool startAtTheSignIn(const QString &user, std::shared_ptr<Clock> clock)
    {
        PlayerRegistry::EngineFactory engines = gstreamerEngines();
        return engines
               && m_fx.start({.cameraUser = user,
                              .cameraPassword = QStringLiteral("p@ss:w0rd"),
                              .rtspCamera = true,
                              .engines = engines,
                              .clock = std::move(clock),
                              .limits = {.api = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)}},
                              .pictureLimit = std::chrono::milliseconds(2000),
                              .signedIn = false});
    }
    // After each test: the camera as the next one expects it.
    void tearDownWithTheCamera()
    {
        m_fx.tearDown();
        m_fx.camera().setFrozen(false);
        m_fx.camera().setPlate(QString());
        if (!m_fx.camera().isRunning())
            QVERIFY(m_fx.camera().start(m_fx.camera().port()));
    }

    void showMain(QSize size)
    {
        m_page = new Principal;
        m_fx.show(m_page, size);
        QVERIFY(QTest::qWaitForWindowActive(m_fx.window()));
        QTRY_COMPARE(m_page->visitors()->model()->rowCount(), int(m_fx.site().visitors().size()));
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
    }

    // The sign-in page, filled as the guard fills it for the fixture's camera and pressed:
    // done once the main page is on top and has taken its keys (after its first frame, later
    // on a slow machine), whether the server answered or not.
    void signInOnThePage(const QString &user)
    {
        auto *login = new Login;
        m_fx.show(login, QSize(1280, 800));
        login->field(Login::Ip)->setText(QStringLiteral("127.0.0.1"));
        login->field(Login::Port)->setText(QString::number(m_fx.camera().port()));
        login->field(Login::UserName)->setText(user);
        login->field(Login::Password)->setText(QStringLiteral("p@ss:w0rd"));
        login->field(Login::RelayPort)->setText(QString::number(m_fx.snapshots().port()));
        QTest::mouseClick(login->signInButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Principal *>(m_fx.stack()->top()), 30000);
        m_page = static_cast<Principal *>(m_fx.stack()->top());
        auto *wrapper = m_page->findChild<StatefulWrapper *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(wrapper);
        QTRY_VERIFY_WITH_TIMEOUT(wrapper->initialised(), 10000);
    }

    // The list an earlier run of this booth kept, at `at`: the site's first three visitors.
    void keepAListFromEarlier(const QDateTime &at)
    {
        QList<Visitor> visitors;
        for (int i = 0; i < 3; ++i)
            visitors << Visitor::fromJson(m_fx.site().visitors()[i]);
        ExitJournal &journal = m_fx.services().journal();
        QVERIFY(awaitTask(journal.open()));
        QVERIFY(awaitTask(journal.keepList(QStringLiteral("127.0.0.1"), at, Visitor::encodeList(visitors))));
    }

    int fetches() const
    {
        int count = 0;
        for (const RecordedRequest &r : m_fx.site().requests())
            count += r.path == "vst2";
        return count;
    }

    void resize(QSize size) { m_fx.resize(size); }

    // A snapshot in the camera panel, as one that came from the camera.
    void showASnapshot()
    {
        ConfigProvider &config = SharedObjects::read<ConfigProvider>();
        config.setShowImageZoom(true);
        config.setPathImage(QImage(QSize(64, 48), QImage::Format_RGB32));
        QTRY_VERIFY(m_page->cameras()->showsSnapshot());
    }

    QString artefact(const QString &name) const
    {
        QDir dir(buildDir() + QStringLiteral("/artifacts"));
        dir.mkpath(QStringLiteral("."));
        return dir.filePath(name);
    }

    // The test picture is a white ball and a clock on black: some of it is not black.
    static bool showsPicture(VideoView *view)
    {
        const QImage shown = view->grab().toImage();
        for (int y = 0; y < shown.height(); y += 3) {
            for (int x = 0; x < shown.width(); x += 3) {
                if (shown.pixelColor(x, y).lightness() > 128)
                    return true;
            }
        }
        return false;
    }

    void key(int key, QEvent::Type type, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_fx.window();
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(target, &event);
    }
};
