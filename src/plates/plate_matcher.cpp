#include "plate_matcher.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Pairs a reader mixes up: the same shape in a letter and a digit.
bool confusable(QChar a, QChar b)
{
    static constexpr char kPairs[][2] = {{'0', 'O'}, {'1', 'I'}, {'8', 'B'}, {'5', 'S'}, {'2', 'Z'}};
    for (const auto &pair : kPairs) {
        if ((a == QLatin1Char(pair[0]) && b == QLatin1Char(pair[1])) || (a == QLatin1Char(pair[1]) && b == QLatin1Char(pair[0])))
            return true;
    }
    return false;
}

bool separator(QChar c)
{
    return c == QLatin1Char('-') || c.isSpace();
}

// A plate's groups of characters, upper case: "abc-12 3" is ABC, 12, 3.
QStringList groupsOf(const QString &plate)
{
    QStringList groups(QString{});
    for (const QChar c : plate) {
        if (separator(c)) {
            if (!groups.last().isEmpty())
                groups.append(QString());
            continue;
        }
        groups.last().append(c.toUpper());
    }
    if (groups.last().isEmpty())
        groups.removeLast();
    return groups;
}

// The weighted edit distance between two strings of a plate's characters.
double editDistance(const QString &a, const QString &b)
{
    std::vector<double> previous(size_t(b.size()) + 1);
    std::vector<double> current(size_t(b.size()) + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = double(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = double(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const QChar x = a.at(i - 1);
            const QChar y = b.at(j - 1);
            const double change = x == y ? 0.0 : confusable(x, y) ? PlateMatcher::kConfusionCost : 1.0;
            current[size_t(j)] = std::min({previous[size_t(j)] + 1.0, current[size_t(j - 1)] + 1.0,
                                           previous[size_t(j - 1)] + change});
        }
        std::swap(previous, current);
    }
    return previous[size_t(b.size())];
}

} // namespace

QString PlateMatcher::normalized(const QString &plate)
{
    QString out;
    out.reserve(plate.size());
    for (const QChar c : plate) {
        if (separator(c))
            continue;
        out.append(c.toUpper());
    }
    return out;
}

double PlateMatcher::distance(const QString &reading, const QString &plate)
{
    const QStringList read = groupsOf(reading);
    const QStringList listed = groupsOf(plate);
    // A reader may lose a thin hyphen: the groups are compared one by one only when both
    // have them, as many; a character never moves from one group to another.
    if (read.size() > 1 && read.size() == listed.size()) {
        double sum = 0;
        for (qsizetype i = 0; i < read.size(); ++i)
            sum += editDistance(read.at(i), listed.at(i));
        return sum;
    }
    return editDistance(read.join(QString()), listed.join(QString()));
}

double PlateMatcher::allowedDistance(qsizetype length)
{
    // One plain mistake in a long plate, none in a short one; a few unsure confusions.
    return length >= 7 ? 2.0 : 1.0;
}

PlateMatcher::Result PlateMatcher::match(const QString &reading, const QList<Candidate> &inside)
{
    Result result;
    if (normalized(reading).isEmpty())
        return result;
    double best = std::numeric_limits<double>::infinity();
    double second = best;
    const Candidate *nearest = nullptr;
    QString nearestPlate;
    for (const Candidate &candidate : inside) {
        const QString plate = normalized(candidate.plate);
        if (plate.isEmpty())
            continue;
        const double d = distance(reading, candidate.plate);
        if (d < best) {
            // The same plate twice (two visits of one car) is one answer, not a tie.
            if (nearest && nearestPlate != plate)
                second = best;
            best = d;
            nearest = &candidate;
            nearestPlate = plate;
        } else if (d < second && plate != nearestPlate) {
            second = d;
        }
    }
    if (!nearest)
        return result;
    result.distance = best;
    if (best > allowedDistance(nearestPlate.size()))
        return result;
    if (second - best < kClearMargin) {
        result.verdict = Verdict::Ambiguous;
        return result;
    }
    result.verdict = Verdict::Match;
    result.visitorId = nearest->visitorId;
    result.plate = nearest->plate;
    return result;
}
