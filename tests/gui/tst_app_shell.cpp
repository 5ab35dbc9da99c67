/*
 * Exercises the application object as a whole: what it registers when built, when its shared
 * objects come into being, and which page comes first for good and bad stored keys. Each test
 * builds its own MyApp, so none relies on state left in another's. The two that call start() first
 * enter a ScopedWorkDir and store keys through provision(), then read the result off the page
 * stack.
 */
#include "app/my_app.h"
#include "widgets/page_stack.h"
#include "config/credential_store.h"
#include "config/deployment_settings.h"
#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "providers/exits.h"
#include "providers/login_provider.h"
#include "providers/visitors_list_provider.h"
#include "test_support.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include <QCoroTask>

class TstAppShell : public QObject
{
    Q_OBJECT

private:
    // Waits for both writes to finish, so the entries are settled before the caller goes on to
    // build and start the app.
    void provision(const QString &apiKey, const QString &loginKey)
    {
        awaitTask(CredentialStore::write(DeploymentSettings::apiKeyEntry(), apiKey));
        awaitTask(CredentialStore::write(DeploymentSettings::loginKeyEntry(), loginKey));
    }

private slots:
    void registersTheSharedObjectsInOrderWithoutCreatingThem()
    {
        MyApp app;
        QCOMPARE(app.registrationOrder(),
                 QStringList({"VisitorsListProvider", "LoginProvider", "CameraViewProvider", "ConfigProvider", "Exits"}));
        // Must come before anything reads a provider, since the point is that registering alone
        // builds none.
        QVERIFY(!app.isCreated<VisitorsListProvider>());
        QVERIFY(!app.isCreated<LoginProvider>());
        QVERIFY(!app.isCreated<CameraViewProvider>());
        QVERIFY(!app.isCreated<ConfigProvider>());
        QVERIFY(!app.isCreated<Exits>());
        QCOMPARE(app.window()->windowTitle(), QStringLiteral("Lumeq Residencial Salida"));
        // A screen reader meets the window as a frame that says the program's name.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(app.window());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Lumeq Residencial Salida"));
    }

    void readGivesOneSharedInstance()
    {
        MyApp app;
        ConfigProvider &first = app.read<ConfigProvider>();
        first.setShowImageZoom(true);
        // Goes through the static access rather than the app: both ways must reach the same
        // object, flag included.
        ConfigProvider &second = SharedObjects::read<ConfigProvider>();
        QCOMPARE(&first, &second);
        QVERIFY(second.showImageZoom());
    }

    void signInPageAloneCreatesNoMainScreenState()
    {
        ScopedWorkDir dir;
        provision(testKey(QLatin1Char('A'), 66), testKey(QLatin1Char('B'), 100));
        MyApp app;
        QSignalSpy shown(&app, &MyApp::firstPageShown);
        app.start();
        // wait() only sees a signal emitted while it runs, so the page must be announced after
        // start() has returned.
        QVERIFY(shown.wait(10000));
        QCOMPARE(app.pageStack()->depth(), 1);
        QCOMPARE(app.pageStack()->top()->objectName(), QStringLiteral("login"));
        auto *title = app.pageStack()->top()->findChild<QLabel *>(QStringLiteral("loginTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Iniciar sesion ") + QDir::currentPath());
        QVERIFY(!app.isCreated<VisitorsListProvider>());
        QVERIFY(!app.isCreated<CameraViewProvider>());
    }

    void incompleteInstallationStopsBeforeSignIn()
    {
        ScopedWorkDir dir;
        const QString badApiKey = testKey(QLatin1Char('Z'), 40);
        // The login key is the same as in the sign-in test, so only the API key can be at fault
        // and exactly one problem line is expected.
        provision(badApiKey, testKey(QLatin1Char('B'), 100));
        MyApp app;
        app.start();
        // The sign-in page may show first, while the keys are read; it gives way.
        QTRY_COMPARE_WITH_TIMEOUT(app.pageStack()->top()->objectName(), QStringLiteral("startupErrorPage"), 10000);
        // Depth 1 means the error page took the sign-in page's place instead of covering it.
        QCOMPARE(app.pageStack()->depth(), 1);
        QWidget *page = app.pageStack()->top();
        QStringList lines;
        for (const QLabel *label : page->findChildren<QLabel *>(QStringLiteral("startupProblem")))
            lines << label->text();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QStringLiteral("apiKey")));
        // The message names the entry but must not echo the key; looking for its first 12
        // characters also catches a shortened copy.
        QVERIFY(!lines.first().contains(badApiKey.left(12)));
    }
};

QTEST_MAIN(TstAppShell)
#include "tst_app_shell.moc"
