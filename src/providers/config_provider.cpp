/*
 * Keeps the site settings in memory as ordered key and value pairs and saves them in two places. A
 * save updates the pairs, waits for the credential store, then writes the file and notifies
 * listeners. The snapshot setters change their field and notify at once.
 */
#include "config_provider.h"

#include "config/credential_store.h"
#include "config/site_config.h"

ConfigProvider::ConfigProvider()
{
    for (const char *key : {"ip", "username", "password", "port", "portRelay"})
        m_config.append({QString::fromLatin1(key), QString()});
}

QString ConfigProvider::configValue(const QString &key) const
{
    for (const auto &entry : m_config) {
        if (entry.first == key)
            return entry.second;
    }
    // An unknown key gives the same null string as a key not yet set.
    return {};
}

QCoro::Task<void> ConfigProvider::setObjConfig(QString ip, QString username, QString password,
                                               QString port, QString portRelay)
{
    // Matched to m_config by position, so this order must stay that of the constructor's keys.
    const QString values[] = {ip, username, password, port, portRelay};
    for (int i = 0; i < m_config.size(); ++i)
        m_config[i].second = values[i];

    try {
        co_await CredentialStore::write(CredentialStore::sitePasswordKey(ip, username), password);
    } catch (const CredentialStore::Error &error) {
        throw SiteConfigError(SiteConfigError::Kind::CredentialStore,
                              QStringLiteral("No se pudo guardar la contraseña: %1")
                                  .arg(QString::fromUtf8(error.what())));
    }
    SiteConfigFile::write(ip, username, port, portRelay);
    notifyListeners();
}

void ConfigProvider::setShowImageZoom(bool show)
{
    m_showImageZoom = show;
    notifyListeners();
}

void ConfigProvider::setPathImage(std::optional<QImage> image)
{
    m_pathImage = std::move(image);
    notifyListeners();
}
