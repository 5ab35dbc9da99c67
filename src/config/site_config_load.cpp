// Reading the site settings at the moment of use: config.json, then the credential store.

#include "site_config.h"

#include "credential_store.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// The file holds four short texts; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

SiteConfigError unreadable(const QString &reason)
{
    return SiteConfigError(SiteConfigError::Kind::FileUnreadable,
                           QStringLiteral("No se pudo leer config.json: %1").arg(reason));
}

SiteConfigError missing()
{
    return SiteConfigError(SiteConfigError::Kind::FileMissing,
                           QStringLiteral("No existe config.json: inicie sesión para crearlo."));
}

// Only a regular file is read (a device or a pipe would never end, or never begin), only
// so much of it, and never through a link planted at its name.
QByteArray readSettingsFile(const QString &path)
{
#ifdef Q_OS_UNIX
    // Opened without following a link and without waiting for a writer, and then the file
    // that was opened is checked: nothing can be put at the name between the check and the
    // read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw missing();
        if (error == ELOOP)
            throw unreadable(QStringLiteral("no es un archivo normal (es un enlace)."));
        throw unreadable(QString::fromLocal8Bit(std::strerror(error)));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw unreadable(file.errorString());
    }
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        throw unreadable(QStringLiteral("no es un archivo normal."));
#else
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        throw missing();
    if (!info.isFile() || info.isSymLink())
        throw unreadable(QStringLiteral("no es un archivo normal."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(file.errorString());
#endif
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        throw unreadable(QStringLiteral("mide más de 64 KB."));
    return bytes;
}
} // namespace

QCoro::Task<SiteConfig> loadSiteConfig()
{
    SiteConfig config = SiteConfigFile::parse(readSettingsFile(SiteConfigFile::path()));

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
