// Runs with a session bus address that leads nowhere: the credential store is unavailable.

#include "config/site_config.h"
#include "providers/config_provider.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QtTest>

#include <QCoroTask>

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
            awaitTask(provider.setObjConfig(QStringLiteral("10.0.0.5"), QStringLiteral("admin"),
                                                 QStringLiteral("pw"), QStringLiteral("554"),
                                                 QStringLiteral("80")));
            QFAIL("saving without a credential store succeeded");
        } catch (const SiteConfigError &error) {
            QCOMPARE(error.kind(), SiteConfigError::Kind::CredentialStore);
            QVERIFY2(error.message().contains(QStringLiteral("almacén de credenciales")),
                     qPrintable(error.message()));
        }
        QVERIFY2(clock.elapsed() < 6000, "the store failure took too long to show");
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.json"))));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider.configValue(QStringLiteral("ip")), QStringLiteral("10.0.0.5"));
    }

    void loadReportsTheStore()
    {
        ScopedWorkDir dir;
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

QTEST_GUILESS_MAIN(TstNoCredentialStore)
#include "tst_no_credential_store.moc"
