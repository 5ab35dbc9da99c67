#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Reads a licence plate from a camera picture: finds plate-like regions (a light rectangle
// of a plate's proportions, or a row of character-like marks), straightens each and reads
// it as one line that must fit one of the country's plate formats (see plate_tuning.h).
// One reader is used by one thread at a time; making one loads the
// text engine's model, which takes a while, so a thread keeps its reader. The engines live in
// a module of their own, loaded by the first create(): loading them takes some 50 ms, which
// the program's start does not pay.
class PlateReader
{
public:
    struct Reading
    {
        QString text;       // in a plate's format, hyphens kept: "ABC-123-D"
        int confidence = 0; // 0..100, as the text engine rates it
        QRect where;        // in the picture's coordinates
        // For each character of `text`, the others the engine weighed for it; empty where
        // it was sure. A character the format made of another ("8" read where a letter
        // goes, taken as "B") has the one read here.
        QStringList doubts;
    };

    virtual ~PlateReader() = default;

    // A reader, or none where this build or this machine cannot read plates (`why` then
    // says why, in Spanish, for the log).
    static std::unique_ptr<PlateReader> create(QString *why);
    // What reads, for the log: "Tesseract 5.3.0 (eng), OpenCV 4.6.0" (as built; nothing is
    // loaded to say it); empty in a build without them.
    static QString engines();

    // The reading of the plate nearest the camera (lowest and largest in the picture) that
    // fits a plate format, the country's or one of `formats` (the shapes of the plates the
    // site lists, as formatOf() gives them), if there is one. Pictures without a plate-like
    // region cost only the search for one.
    virtual std::optional<Reading> read(const QImage &picture, const QStringList &formats = {}) = 0;
    // A plate's shape as a format: "JKL-4567" is "LLL-DDDD"; empty for one that has other
    // characters than letters, digits, hyphens and blanks. Inline: the reading module uses
    // it too, and sees nothing of the program's own symbols.
    static QString formatOf(const QString &plate);

    // How many regions the last read() handed to the text engine.
    virtual int regionsRead() const = 0;
};

inline QString PlateReader::formatOf(const QString &plate)
{
    QString format;
    for (const QChar c : plate.toUpper()) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            format.append(QLatin1Char('L'));
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            format.append(QLatin1Char('D'));
        else if (c == QLatin1Char('-') || c.isSpace()) {
            if (!format.isEmpty() && !format.endsWith(QLatin1Char('-')))
                format.append(QLatin1Char('-'));
        } else
            return {};
    }
    while (format.endsWith(QLatin1Char('-')))
        format.chop(1);
    return format;
}
