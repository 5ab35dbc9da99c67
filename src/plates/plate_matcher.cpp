/*
 * Finds which listed plate a camera reading most likely means. Both sides are normalized, then
 * compared by an edit distance in which look-alike characters have their own cost. The nearest
 * plate wins if it lies within the limit for its length and no different plate is equally near.
 */
#include "plate_matcher.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Pairs a reader mixes up: the same shape in a letter and a digit.
bool confusable(QChar a, QChar b)
{
    // Capitals only, so lower-case letters match no pair; match() normalizes both texts before
    // they get here.
    static constexpr char kPairs[][2] = {{'0', 'O'}, {'1', 'I'}, {'8', 'B'}, {'5', 'S'}, {'2', 'Z'}};
    for (const auto &pair : kPairs) {
        if ((a == QLatin1Char(pair[0]) && b == QLatin1Char(pair[1])) || (a == QLatin1Char(pair[1]) && b == QLatin1Char(pair[0])))
            return true;
    }
    return false;
}

} // namespace

QString PlateMatcher::normalized(const QString &plate)
{
    // "ab-12 cd" becomes "AB12CD"; other punctuation stays and counts in the distance.
    QString out;
    out.reserve(plate.size());
    for (const QChar c : plate) {
        if (c == QLatin1Char('-') || c.isSpace())
            continue;
        out.append(c.toUpper());
    }
    return out;
}

double PlateMatcher::distance(const QString &a, const QString &b)
{
    // Two rows of the edit-distance table suffice, as each cell needs only its left, upper and
    // diagonal neighbours. Row 0 is the cost of inserting the first j characters of b.
    std::vector<double> previous(size_t(b.size()) + 1);
    std::vector<double> current(size_t(b.size()) + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = double(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = double(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const QChar x = a.at(i - 1);
            const QChar y = b.at(j - 1);
            const double change = x == y ? 0.0 : confusable(x, y) ? kConfusionCost : 1.0;
            current[size_t(j)] = std::min({previous[size_t(j)] + 1.0, current[size_t(j - 1)] + 1.0,
                                           previous[size_t(j - 1)] + change});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row in previous; with an empty a it is still row 0, giving
    // b's length.
    return previous[size_t(b.size())];
}

double PlateMatcher::allowedDistance(qsizetype length)
{
    // One plain mistake in a short plate, two in a long one; a few confusions on top.
    return length >= 7 ? 2.0 : 1.0;
}

PlateMatcher::Result PlateMatcher::match(const QString &reading, const QList<Candidate> &inside)
{
    const QString read = normalized(reading);
    Result result;
    if (read.isEmpty())
        return result;
    double best = std::numeric_limits<double>::infinity();
    double second = best;
    const Candidate *nearest = nullptr;
    for (const Candidate &candidate : inside) {
        const QString plate = normalized(candidate.plate);
        if (plate.isEmpty())
            continue;
        const double d = distance(read, plate);
        if (d < best) {
            // The same plate twice (two visits of one car) is one answer, not a tie.
            if (nearest && normalized(nearest->plate) != plate)
                second = best;
            best = d;
            nearest = &candidate;
        } else if (d < second && !(nearest && normalized(nearest->plate) == plate)) {
            second = d;
        }
    }
    if (!nearest)
        return result;
    result.distance = best;
    // The limit follows the listed plate's length, not the reading's, and is inclusive: six
    // characters allow 1.0, seven allow 2.0.
    if (best > allowedDistance(normalized(nearest->plate).size()))
        return result;
    // With one distinct plate listed, second stays infinite and cannot tie. Distances 1.0 and 1.0
    // are ambiguous; 0.0 and 1.0 are a match.
    if (!(best < second)) {
        result.verdict = Verdict::Ambiguous;
        return result;
    }
    result.verdict = Verdict::Match;
    // For a plate listed twice this is the earlier entry, since an equal distance never replaces
    // nearest.
    result.visitorId = nearest->visitorId;
    result.plate = nearest->plate;
    return result;
}
