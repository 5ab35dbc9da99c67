#pragma once

#include <QList>
#include <QString>

#include <optional>

// Finds whose plate a reading is, among the plates of the visitors inside. A reading is
// compared with each plate, not taken as the truth, and naming the wrong visitor is the one
// harm to avoid: the guard, trusting it, would register the exit of someone still inside.
// - The groups stay groups: where both have hyphens (or blanks) and as many groups, each
//   group is compared with its own, so "RWW-222-B" is not "RWW-22-28".
// - A confusion the reader makes (0/O, 1/I, 8/B, 5/S, 2/Z) costs less than another
//   character changed, added or left out.
// - The nearest plate names its visitor only when every other plate is clearly farther.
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
        Ambiguous, // another plate is about as near as the nearest
    };
    struct Result
    {
        Verdict verdict = Verdict::NoMatch;
        qint64 visitorId = 0; // with Match
        QString plate;        // with Match: the visitor's plate as stored
        double distance = 0;  // to the nearest plate
    };

    // What a confusion costs, against 1 for any other character changed, added or left out.
    static constexpr double kConfusionCost = 0.25;
    // How much farther than the nearest every other plate must be: a plain mistake more,
    // less a confusion.
    static constexpr double kClearMargin = 1.0 - kConfusionCost;

    // Upper case, without blanks and hyphens: "abc-12 3" is "ABC123".
    static QString normalized(const QString &plate);
    // How far a reading is from a plate: group by group where both have as many groups,
    // else over their characters alone.
    static double distance(const QString &reading, const QString &plate);
    // The most a reading may differ from a plate of `length` characters to name it.
    static double allowedDistance(qsizetype length);

    static Result match(const QString &reading, const QList<Candidate> &inside);
};
