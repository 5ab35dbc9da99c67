// Runs with a session bus address that leads nowhere: the credential store is unavailable.

#include "camera/camera_player.h"
#include "config/deployment_settings.h"
#include "config/site_config.h"
#include "providers/config_provider.h"
#include "providers/shared_objects.h"
#include "app/my_app.h"
#include "test_support.h"
#include "views/signin/login.h"
#include "views/signin/sign_in.h"
#include "widgets/page_stack.h"

#include <QLabel>
#include <QLineEdit>

#include <QElapsedTimer>
#include <QtTest>

#include <QCoroTask>

// Checks what saving, signing in and loading do when the credential store cannot be reached. The
// save and load tests await the task itself and expect a SiteConfigError of kind CredentialStore;
// the sign-in test fills in the page and reads the dialog that results. Nothing here sets the bus
// address, so the tests depend on the environment they are started in.
class TstNoCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void saveFailsQuicklyAndWritesNothing()
    {
        ScopedWorkDir dir;
        ConfigProvider provider;
        QSignalSpy changed(&provider, &Observable::changed);
        QElapsedTimer clock;
        clock.start();
        try {
            // The task's error comes out of awaitTask as an exception, so the QFAIL below is
            // reached only if the save went through.
            awaitTask(provider.setObjConfig(QStringLiteral("10.0.0.5"), QStringLiteral("admin"),
                                                 QStringLiteral("pw"), QStringLiteral("554"),
                                                 QStringLiteral("80")));
            QFAIL("saving without a credential store succeeded");
        } catch (const SiteConfigError &error) {
            QCOMPARE(error.kind(), SiteConfigError::Kind::CredentialStore);
            QVERIFY2(error.message().contains(QStringLiteral("almacén de credenciales")),
                     qPrintable(error.message()));
        }
        // The limit covers the whole save. A call left to wait out the usual D-Bus timeout of 25
        // seconds would fail here.
        QVERIFY2(clock.elapsed() < 6000, "the store failure took too long to show");
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.json"))));
        // Watchers are not told of a failed save, yet the values typed stay in the provider's
        // memory.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider.configValue(QStringLiteral("ip")), QStringLiteral("10.0.0.5"));
    }

    // The sign-in page says what failed, and goes no further: no video, no site server.
    void signInSaysTheStoreFailed()
    {
        ScopedWorkDir dir;
        MyApp app({.installation = Services::Installation{testKey(QLatin1Char('A'), 66), testKey(QLatin1Char('B'), 100), {}}});
        auto *login = new Login;
        app.start(login);
        PageStack *stack = app.pageStack();
        const QStringList values = {"10.0.0.5", "554", "admin", "pw", "80"};
        // The values stand in the order of Login::Field, cast from 0 to 4: number 1 gets "554" and
        // number 4 gets "80".
        for (int i = 0; i < 5; ++i)
            login->field(Login::Field(i))->setText(values[i]);
        login->submit();
        QTRY_COMPARE_WITH_TIMEOUT(stack->top()->objectName(), QStringLiteral("errorDialog"), 8000);
        const QString message = stack->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
        QVERIFY2(message.startsWith(QStringLiteral("No se pudieron guardar los ajustes")) &&
                     message.contains(QStringLiteral("almacén de credenciales")),
                 qPrintable(message));
        QCOMPARE(stack->depth(), 2); // no wait dialog was left behind
        QVERIFY(!login->signIn()->player());
    }

    void loadReportsTheStore()
    {
        ScopedWorkDir dir;
        // The file is complete but holds no password, so the loader has to ask the store for it.
        writeFile(dir.filePath(QStringLiteral("config.json")),
                  R"({"ip":"10.0.0.5","username":"admin","port":"554","portRelay":"80"})");
        try {
            awaitTask(loadSiteConfig());
            QFAIL("loading without a credential store succeeded");
        } catch (const SiteConfigError &error) {
            QCOMPARE(error.kind(), SiteConfigError::Kind::CredentialStore);
        }
    }
};

QTEST_MAIN(TstNoCredentialStore)
#include "tst_no_credential_store.moc"
