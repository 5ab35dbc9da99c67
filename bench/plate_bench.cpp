// The plate reader against pictures it never saw: a set drawn by make_plate_set.py (clean,
// hard, with no plate, with a car that is not inside), matched against the 300 plates inside.
// Prints plate-top1-clean, plate-top1-hard, plate-wrong-suggestion and plate-read-ms.
// RESIDENCIAL_PLATE_BENCH_VERBOSE=1 prints each picture's reading.

#include "plates/plate_matcher.h"
#include "plates/plate_reader.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <cstdio>
#include <map>

// Has the script draw the pictures and truth.json, then sends each picture through
// PlateReader::read and PlateMatcher::match and compares the suggested visitor id with the one
// given to the true plate. The results are tallied by condition, and the shares and the median
// time are worked out from those tallies at the end. Exit code 2 means missing arguments and 1
// that the set or the reader could not be had. A missed target still ends with 0, so pass or FAIL
// has to be taken from the printed lines.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-plates MAKE_PLATE_SET.PY WORK_DIR [PICTURES_PER_CONDITION]\n");
        return 2;
    }
    const QString script = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const QString count = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("120");
    const bool verbose = qEnvironmentVariableIntValue("RESIDENCIAL_PLATE_BENCH_VERBOSE") != 0;

    // Blocks until the script ends. A script that cannot be started or crashes gives a negative
    // result, so the test against 0 catches those cases as well as an error exit.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, dir, count}) != 0) {
        std::printf("plate-top1-clean: n/a (target: >= 0.95) FAIL (the set could not be drawn)\n");
        return 1;
    }
    QFile truthFile(dir + QStringLiteral("/truth.json"));
    if (!truthFile.open(QIODevice::ReadOnly))
        return 1;
    const auto truth = nlohmann::json::parse(truthFile.readAll().toStdString());
    QList<PlateMatcher::Candidate> inside;
    // Ids are handed out in the order of the list: the first plate inside gets 1000, the second
    // 1001. The same id goes to the matcher's candidate and to idOf, so it may only advance after
    // both have it.
    qint64 nextId = 1000;
    std::map<std::string, qint64> idOf;
    for (const auto &plate : truth["inside"]) {
        inside.append({nextId, QString::fromStdString(plate.get<std::string>())});
        idOf[plate.get<std::string>()] = nextId++;
    }

    QString why;
    auto reader = PlateReader::create(&why);
    if (!reader) {
        std::printf("plate-top1-clean: n/a (target: >= 0.95) FAIL (%s)\n", qUtf8Printable(why));
        return 1;
    }

    struct Tally
    {
        int pictures = 0;
        int right = 0;
        int wrong = 0;
    };
    std::map<std::string, Tally> byCondition; // clean, hard, no-plate, not-inside, and hard/<kind>
    std::vector<double> smallReadMs;
    for (const auto &picture : truth["pictures"]) {
        const QImage image(dir + QLatin1Char('/') + QString::fromStdString(picture["file"].get<std::string>()));
        // The picture is already loaded from disk here, so the time covers the reading alone,
        // without file access, decoding or matching.
        QElapsedTimer timer;
        timer.start();
        const auto reading = reader->read(image);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // Only pictures 640 pixels wide count for plate-read-ms; the other widths are still read
        // and tallied for correctness.
        if (image.width() == 640)
            smallReadMs.push_back(ms);
        const std::string condition = picture["condition"].get<std::string>();
        const std::string plate = picture["plate"].is_null() ? std::string() : picture["plate"].get<std::string>();
        PlateMatcher::Result match;
        if (reading)
            match = PlateMatcher::match(reading->text, inside);
        const bool suggested = match.verdict == PlateMatcher::Verdict::Match;
        // A picture with no plate looks up an empty string, and a car that is not inside looks up
        // a plate missing from the list. Neither finds an id, so whatever is suggested for them
        // counts as wrong. No suggestion at all is neither right nor wrong.
        const auto expected = idOf.find(plate);
        const bool right = suggested && expected != idOf.end() && expected->second == match.visitorId;
        const bool wrong = suggested && !right;
        // A hard picture is tallied twice, for example under "hard" and "hard/blur"; for other
        // conditions the second key is empty and skipped.
        for (const std::string &key :
             {condition, condition == "hard" ? "hard/" + picture["hardness"].get<std::string>() : std::string()}) {
            if (key.empty())
                continue;
            Tally &tally = byCondition[key];
            ++tally.pictures;
            tally.right += right ? 1 : 0;
            tally.wrong += wrong ? 1 : 0;
        }
        if (verbose) {
            std::printf("%s %-10s %-11s read=%-12s conf=%3d %s %.0f ms\n", picture["file"].get<std::string>().c_str(),
                        condition.c_str(), plate.c_str(), reading ? qUtf8Printable(reading->text) : "-",
                        reading ? reading->confidence : 0, right ? "RIGHT" : wrong ? "WRONG" : "", ms);
        }
    }

    const auto share = [&](const std::string &key, int Tally::*field) {
        const Tally &tally = byCondition[key];
        // A condition without pictures gives 0 instead of a division by zero, which misses the
        // targets for clean and hard.
        return tally.pictures ? double(tally.*field) / tally.pictures : 0.0;
    };
    int suggestionsWrong = 0;
    int pictures = 0;
    // The "hard/" keys stay out of this sum, since their pictures are already in "hard" and would
    // count twice.
    for (const char *key : {"clean", "hard", "no-plate", "not-inside"}) {
        suggestionsWrong += byCondition[key].wrong;
        pictures += byCondition[key].pictures;
    }
    const double clean = share("clean", &Tally::right);
    const double hard = share("hard", &Tally::right);
    // With no pictures the share becomes 1.0, so an empty set fails.
    const double wrong = pictures ? double(suggestionsWrong) / pictures : 1.0;
    const int wrongNoPlate = byCondition["no-plate"].wrong;
    const double readMs = smallReadMs.empty() ? 0.0 : Bench::median(smallReadMs);
    for (const char *kind : {"perspective", "blur", "night", "noise"}) {
        std::printf("plate-top1-hard-%s: %.2f share (target: informational) pass\n", kind,
                    share(std::string("hard/") + kind, &Tally::right));
    }
    std::printf("plate-top1-clean: %.2f share (target: >= 0.95) %s\n", clean, clean >= 0.95 ? "pass" : "FAIL");
    std::printf("plate-top1-hard: %.2f share (target: >= 0.80) %s\n", hard, hard >= 0.80 ? "pass" : "FAIL");
    // Both conditions must hold: of 480 pictures, 4 wrong suggestions give 0.008 and pass, 5 give
    // 0.010417 and fail, and a single one on a picture with no plate fails whatever the share.
    std::printf("plate-wrong-suggestion: %.3f share, %d with no plate (target: <= 0.01, 0 with no plate) %s\n", wrong,
                wrongNoPlate, wrong <= 0.01 && wrongNoPlate == 0 ? "pass" : "FAIL");
    std::printf("plate-read-ms: %.1f ms (target: < 150) %s\n", readMs, readMs < 150 ? "pass" : "FAIL");
    return 0;
}
