#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Finds whose plate a reading is, among the plates of the visitors inside. A reading is
// compared with each plate, not taken as the truth, and naming the wrong visitor is the one
// harm to avoid: the guard, trusting it, would register the exit of someone still inside.
// - The groups stay groups: where both have hyphens (or blanks), each group is compared
//   with its own, so "RWW-222-B" is not "RWW-22-28".
// - A character read is taken for another only where the reader doubted it: the reader
//   weighed that other character too (the reading's doubts), or, for a reading that comes
//   without them, the two are shapes a reader mixes up (0/O, 1/I, 8/B, 5/S, 2/Z). A plain
//   difference, a character added or one left out, is never taken: a car one character off
//   a visitor's plate is not that visitor's.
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

    // What a doubtful character taken for another costs.
    static constexpr double kConfusionCost = 0.25;
    // How much farther than the nearest every other plate must be: three doubts more.
    static constexpr double kClearMargin = 3 * kConfusionCost;
    // A plate no reading can be taken for.
    static constexpr double kFar = 1e9;

    // Upper case, without blanks and hyphens: "abc-12 3" is "ABC123".
    static QString normalized(const QString &plate);
    // How far a reading is from a plate: the doubts taken, group by group where both have
    // groups, else over their characters alone; kFar where it cannot be that plate.
    // `doubts`: for each character of the reading, the others the reader weighed for it
    // (as PlateReader::Reading has them); none given, any confusion is a doubt.
    static double distance(const QString &reading, const QString &plate, const QStringList &doubts = {});
    // The most a reading may differ from a plate of `length` characters to name it.
    static double allowedDistance(qsizetype length);

    static Result match(const QString &reading, const QList<Candidate> &inside, const QStringList &doubts = {});
};
