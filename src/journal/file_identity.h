#pragma once

#include <QString>

#include <optional>

// Which file a path names now, so that a file replaced, renamed or deleted under the program
// is noticed: the device and inode where there are such (POSIX); elsewhere none is known,
// and only what the file holds can tell.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &other) const = default;
};

// None when the path names no file; off POSIX, every file there has the same identity.
std::optional<FileIdentity> fileIdentity(const QString &path);
