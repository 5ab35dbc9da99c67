// Reading the site settings at the moment of use: config.json, then the credential store.

#include "site_config.h"

#include "credential_store.h"

#include <QFile>
#include <QFileInfo>

namespace {
// The file holds four short texts; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

SiteConfigError unreadable(const QString &reason)
{
    return SiteConfigError(SiteConfigError::Kind::FileUnreadable,
                           QStringLiteral("No se pudo leer config.json: %1").arg(reason));
}
} // namespace

QCoro::Task<SiteConfig> loadSiteConfig()
{
    const QString path = SiteConfigFile::path();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        throw SiteConfigError(SiteConfigError::Kind::FileMissing,
                              QStringLiteral("No existe config.json: inicie sesión para crearlo."));
    // Only a regular file is read (a device or a pipe would never end, or never begin),
    // and only so much of it.
    if (!info.isFile())
        throw unreadable(QStringLiteral("no es un archivo normal."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(file.errorString());
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    if (bytes.size() > kMaxFileBytes)
        throw unreadable(QStringLiteral("mide más de 64 KB."));
    SiteConfig config = SiteConfigFile::parse(bytes);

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
