#include "file_identity.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

std::optional<FileIdentity> fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
#else
    // Only whether it is there: a file replaced in place is told by its contents.
    return QFile::exists(path) ? std::optional<FileIdentity>(FileIdentity{}) : std::nullopt;
#endif
}
