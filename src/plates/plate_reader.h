#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

// Reads a licence plate from a camera picture: finds plate-like regions (a light rectangle
// of a plate's proportions, dark marks inside), straightens each and reads it as one line
// of A-Z, 0-9 and "-". One reader is used by one thread at a time; making one loads the
// text engine's model, which takes a while, so a thread keeps its reader. The engines live in
// a module of their own, loaded by the first create(): loading them takes some 50 ms, which
// the program's start does not pay.
class PlateReader
{
public:
    struct Reading
    {
        QString text;      // as read, hyphens kept: "ABC-123-D"
        int confidence = 0; // 0..100, as the text engine rates it
        QRect where;        // in the picture's coordinates
    };

    virtual ~PlateReader() = default;

    // A reader, or none where this build or this machine cannot read plates (`why` then
    // says why, in Spanish, for the log).
    static std::unique_ptr<PlateReader> create(QString *why);
    // What reads, for the log: "Tesseract 5.3.0 (eng), OpenCV 4.6.0" (as built; nothing is
    // loaded to say it); empty in a build without them.
    static QString engines();

    // The most plate-like reading of the picture, if it has one. Pictures without a
    // plate-like region cost only the search for one.
    virtual std::optional<Reading> read(const QImage &picture) = 0;
    // How many regions the last read() handed to the text engine.
    virtual int regionsRead() const = 0;
};
