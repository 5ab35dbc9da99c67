// Reading the site settings at the moment of use: config.json, then the credential store.

#include "site_config.h"

#include "credential_store.h"

#include <QFile>

QCoro::Task<SiteConfig> loadSiteConfig()
{
    QFile file(SiteConfigFile::path());
    if (!file.exists())
        throw SiteConfigError(SiteConfigError::Kind::FileMissing,
                              QStringLiteral("No existe config.json: inicie sesión para crearlo."));
    if (!file.open(QIODevice::ReadOnly))
        throw SiteConfigError(SiteConfigError::Kind::FileUnreadable,
                              QStringLiteral("No se pudo leer config.json: %1").arg(file.errorString()));
    SiteConfig config = SiteConfigFile::parse(file.readAll());
    file.close();

    std::optional<QString> stored;
    try {
        stored = co_await CredentialStore::read(
            CredentialStore::sitePasswordKey(config.ip, config.username));
    } catch (const CredentialStore::Error &error) {
        throw SiteConfigError(SiteConfigError::Kind::CredentialStore,
                              QStringLiteral("No se pudo leer la contraseña: %1")
                                  .arg(QString::fromUtf8(error.what())));
    }
    // The credential store's entry wins over a password that an older installation left
    // in the file.
    if (stored)
        config.password = *stored;
    co_return config;
}
