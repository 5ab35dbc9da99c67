#include "plate_matcher.h"

#include <QStringList>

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

bool separator(QChar c)
{
    return c == QLatin1Char('-') || c.isSpace();
}

// A plate's characters upper case, each with its doubts, in groups: "abc-12 3" is ABC, 12, 3.
struct Grouped
{
    QStringList groups;
    QList<QStringList> doubts; // per group, per character
};

Grouped groupsOf(const QString &plate, const QStringList &doubts)
{
    Grouped out{QStringList(QString{}), QList<QStringList>(1)};
    for (qsizetype i = 0; i < plate.size(); ++i) {
        const QChar c = plate.at(i);
        if (separator(c)) {
            if (!out.groups.last().isEmpty()) {
                out.groups.append(QString());
                out.doubts.append(QStringList());
            }
            continue;
        }
        out.groups.last().append(c.toUpper());
        out.doubts.last().append(i < doubts.size() ? doubts.at(i).toUpper() : QString());
    }
    if (out.groups.last().isEmpty()) {
        out.groups.removeLast();
        out.doubts.removeLast();
    }
    return out;
}

// What taking the characters read for those listed costs, one by one; kFar where a plain
// difference or another length says it is another plate.
double cost(const QString &read, const QStringList &doubts, const QString &listed, bool doubtsKnown)
{
    if (read.size() != listed.size())
        return PlateMatcher::kFar;
    double sum = 0;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const QChar x = read.at(i);
        const QChar y = listed.at(i);
        if (x == y)
            continue;
        const bool doubted = doubtsKnown ? doubts.at(i).contains(y) : confusable(x, y);
        if (!doubted)
            return PlateMatcher::kFar;
        sum += PlateMatcher::kConfusionCost;
    }
    return sum;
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

double PlateMatcher::distance(const QString &reading, const QString &plate, const QStringList &doubts)
{
    const bool doubtsKnown = !doubts.isEmpty();
    const Grouped read = groupsOf(reading, doubts);
    const Grouped listed = groupsOf(plate, {});
    // A character never moves from one group to another: where both have groups, each is
    // compared with its own. A reading or a plate written without hyphens has none to keep.
    if (read.groups.size() > 1 && listed.groups.size() > 1 && read.groups.size() != listed.groups.size()) {
        // A hyphen lost, in the reading or where the plate was written down: the fewer groups
        // must end where some of the others do.
        const auto ends = [](const QStringList &groups) {
            QList<qsizetype> out;
            qsizetype at = 0;
            for (const QString &group : groups)
                out.append(at += group.size());
            return out;
        };
        QList<qsizetype> few = ends(read.groups);
        QList<qsizetype> many = ends(listed.groups);
        if (few.size() > many.size())
            std::swap(few, many);
        for (const qsizetype end : few) {
            if (!many.contains(end))
                return kFar;
        }
    } else if (read.groups.size() > 1 && listed.groups.size() > 1) {
        double sum = 0;
        for (qsizetype i = 0; i < read.groups.size(); ++i) {
            sum += cost(read.groups.at(i), read.doubts.at(i), listed.groups.at(i), doubtsKnown);
            if (sum >= kFar)
                return kFar;
        }
        return sum;
    }
    QStringList flatDoubts;
    for (const QStringList &group : read.doubts)
        flatDoubts += group;
    return cost(read.groups.join(QString()), flatDoubts, listed.groups.join(QString()), doubtsKnown);
}

double PlateMatcher::allowedDistance(qsizetype length)
{
    // Two doubtful characters taken in a long plate, one in a short one.
    return (length >= 7 ? 2 : 1) * kConfusionCost;
}

PlateMatcher::Result PlateMatcher::match(const QString &reading, const QList<Candidate> &inside, const QStringList &doubts)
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
        const double d = distance(reading, candidate.plate, doubts);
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
    if (!nearest || best >= kFar)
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
