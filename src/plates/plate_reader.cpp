/*
 * Makes readers through a separately built module, so this code links to neither engine itself.
 * create() asks loadedEntry() for the module's factory function, which tries the paths of places()
 * in order and keeps the outcome in statics shared by all threads. The factory then builds a new
 * reader for each call. Without the module's path macro, create() only reports that the build
 * cannot read plates.
 */
#include "plate_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#ifdef RESIDENCIAL_PLATE_READER_FROM_BINDIR

namespace {

using Create = PlateReader *(*)(QString *why);

// Where the module is: installed beside the program's own libraries, or in the build tree.
QStringList places()
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(RESIDENCIAL_PLATE_READER_FROM_BINDIR)),
            QStringLiteral(RESIDENCIAL_PLATE_READER_BUILT)};
}

// Loaded once and never let go: readers made by it live as long as the program.
Create loadedEntry(QString *why)
{
    static QMutex mutex;
    static Create entry = nullptr;
    static QString problem;
    QMutexLocker lock(&mutex);
    // A failure is kept as well: once problem is set, later calls return null with the same text
    // and do not search again.
    if (!entry && problem.isEmpty()) {
        QStringList tried;
        for (const QString &path : places()) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            if (!library.load()) {
                tried << QStringLiteral("%1: %2").arg(path, library.errorString());
                continue;
            }
            entry = reinterpret_cast<Create>(library.resolve("residencial_plate_reader_create"));
            if (entry)
                break;
            tried << QStringLiteral("%1: no es el módulo de lectura de placas").arg(path);
        }
        // tried is empty only when neither path exists, and the message then names the first one;
        // otherwise it lists each failed path with its reason.
        if (!entry)
            problem = tried.isEmpty()
                ? QStringLiteral("falta el módulo de lectura de placas (%1)").arg(places().constFirst())
                : QStringLiteral("no se pudo cargar el módulo de lectura de placas (%1)").arg(tried.join(QStringLiteral("; ")));
    }
    if (!entry && why)
        *why = problem;
    return entry;
}

} // namespace

std::unique_ptr<PlateReader> PlateReader::create(QString *why)
{
    const Create entry = loadedEntry(why);
    // A null here has two sources: no entry, explained by loadedEntry(), or a reader whose init()
    // failed, explained by the module.
    return std::unique_ptr<PlateReader>(entry ? entry(why) : nullptr);
}

QString PlateReader::engines()
{
    return QStringLiteral("Tesseract %1 (eng), OpenCV %2")
        .arg(QStringLiteral(RESIDENCIAL_TESSERACT_VERSION), QStringLiteral(RESIDENCIAL_OPENCV_VERSION));
}

#else

std::unique_ptr<PlateReader> PlateReader::create(QString *why)
{
    if (why)
        *why = QStringLiteral("esta compilación no incluye la lectura de placas (Tesseract y OpenCV)");
    return nullptr;
}

QString PlateReader::engines()
{
    return {};
}

#endif
