/*
 * Writes the bytes to a temporary file beside the target, then renames it over the target.
 */
#include "replace_file.h"

#include <QTemporaryFile>

#include <filesystem>

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    temporary.setAutoRemove(true);
    // A short write counts as failure, and flush() brings out errors still buffered.
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush()) {
        if (error)
            *error = temporary.errorString();
        return false;
    }
    temporary.close();
    std::error_code renamed;
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), renamed);
    if (renamed) {
        if (error)
            *error = QString::fromLocal8Bit(renamed.message());
        return false;
    }
    // The temporary name is gone; on the early returns, auto-removal still deletes the leftover.
    temporary.setAutoRemove(false);
    return true;
}
