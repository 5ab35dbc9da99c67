/*
 * The build without the engines: create() yields no reader, and engines() an empty string.
 */
#include "plate_reader.h"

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
