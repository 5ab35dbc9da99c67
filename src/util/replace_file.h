#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` in one step. The bytes go to a new private file
// first, which is then renamed over the name: a link planted at that name is replaced,
// never followed, and a reader never sees half a file. Not QSaveFile: it resolves a
// symbolic link at the name and writes to wherever it points. False when anything failed
// (`error`, when given, says what); the file at `path` is then as it was.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
