#pragma once

#include <QList>
#include <QString>

#include <optional>

// Finds whose plate a reading is, among the plates of the visitors inside. A reading is
// compared with each plate, not taken as the truth: blanks and hyphens do not count, and the
// confusions a reader makes (0/O, 1/I, 8/B, 5/S, 2/Z) cost less than other differences.
class PlateMatcher
{
public:
    struct Candidate
    {
        qint64 visitorId = 0;
        QString plate;
    };
    enum class Verdict {
        Match,     // one plate is clearly the nearest, and near enough
        NoMatch,   // no plate inside is near enough
        Ambiguous, // two or more plates are as near as the nearest
    };
    struct Result
    {
        Verdict verdict = Verdict::NoMatch;
        qint64 visitorId = 0; // with Match
        QString plate;        // with Match: the visitor's plate as stored
        double distance = 0;  // to the nearest plate
    };

    // What a confusion costs, against 1 for any other letter changed, added or left out.
    static constexpr double kConfusionCost = 0.25;

    // Upper case, without blanks and hyphens: "abc-12 3" is "ABC123".
    static QString normalized(const QString &plate);
    // The weighted edit distance between two normalized plates.
    static double distance(const QString &a, const QString &b);
    // The most a reading may differ from a plate of `length` characters to name it.
    static double allowedDistance(qsizetype length);

    static Result match(const QString &reading, const QList<Candidate> &inside);
};
