#include "replace_file.h"

#include <QTemporaryFile>

#include <filesystem>

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    temporary.setAutoRemove(true);
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    temporary.close();
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), error);
    if (error)
        return false;
    temporary.setAutoRemove(false);
    return true;
}
