// The plate reader against pictures it never saw: a set drawn by make_plate_set.py (clean,
// hard in many ways, look-alike cars, with no plate, with a car that is not inside), matched
// against the 300 plates inside. Prints plate-top1-clean (and by font), plate-top1-hard (and
// each hard condition alone), plate-wrong-suggestion, plate-wrong-lookalike, plate-read-ms
// (640x480) and plate-read-ms-1080.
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

// Scores the reader and the matcher together on pictures whose true plates are known from
// truth.json. The "inside" plates become the candidate list. Each picture is then read, its text
// and doubts go to the matcher, and the outcome is tallied under one or more keys of a single map,
// from which the closing figures are computed. The set has to be on disk and the reader created
// before the loop starts. Figures that miss their target still end with exit code 0; a non-zero
// code means the bench could not run.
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

    // RESIDENCIAL_PLATE_BENCH_REUSE=1 reads a set drawn before into the same folder (tuning).
    const bool reuse = qEnvironmentVariableIntValue("RESIDENCIAL_PLATE_BENCH_REUSE") != 0
        && QFile::exists(dir + QStringLiteral("/truth.json"));
    // A script that cannot be started or crashes gives a negative code, so it ends here just like
    // one that reports an error.
    if (!reuse && QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, dir, count}) != 0) {
        std::printf("plate-top1-clean: n/a (target: >= 0.97) FAIL (the set could not be drawn)\n");
        return 1;
    }
    QFile truthFile(dir + QStringLiteral("/truth.json"));
    if (!truthFile.open(QIODevice::ReadOnly))
        return 1;
    const auto truth = nlohmann::json::parse(truthFile.readAll().toStdString());
    QList<PlateMatcher::Candidate> inside;
    // Ids are given in file order from 1000, and the candidate and idOf share the same one, so a
    // suggested visitor can be checked against the true plate. This relies on the inside plates
    // being distinct, since idOf keeps one id per text.
    qint64 nextId = 1000;
    std::map<std::string, qint64> idOf;
    for (const auto &plate : truth["inside"]) {
        inside.append({nextId, QString::fromStdString(plate.get<std::string>())});
        idOf[plate.get<std::string>()] = nextId++;
    }

    QString why;
    // One reader serves the whole run, so the cost of creating it is in none of the timings.
    auto reader = PlateReader::create(&why);
    if (!reader) {
        std::printf("plate-top1-clean: n/a (target: >= 0.97) FAIL (%s)\n", qUtf8Printable(why));
        return 1;
    }

    struct Tally
    {
        int pictures = 0;
        int right = 0;
        int wrong = 0;
        int resembled = 0; // look-alike cars named as the visitor they resemble
    };
    // clean, hard, lookalike, no-plate, not-inside; hard/<kind>, lookalike/<kind>; font/<family>
    std::map<std::string, Tally> byCondition;
    std::vector<double> smallReadMs;
    std::vector<double> largeReadMs;
    std::vector<double> emptyReadMs; // no plate in the picture: what an empty gate costs
    for (const auto &picture : truth["pictures"]) {
        const QImage image(dir + QLatin1Char('/') + QString::fromStdString(picture["file"].get<std::string>()));
        QElapsedTimer timer;
        // The image is already loaded and matching comes later, so the time covers read() alone.
        timer.start();
        const auto reading = reader->read(image);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        (image.width() <= 640 ? smallReadMs : largeReadMs).push_back(ms);
        const std::string condition = picture["condition"].get<std::string>();
        if (condition == "no-plate")
            emptyReadMs.push_back(ms);
        // A null kind, plate or resemblance becomes an empty string, so the later steps can test
        // for emptiness or look it up without special cases.
        const std::string kind = picture["kind"].is_string() ? picture["kind"].get<std::string>() : std::string();
        const std::string plate = picture["plate"].is_null() ? std::string() : picture["plate"].get<std::string>();
        const std::string resembles = picture["resembles"].is_string() ? picture["resembles"].get<std::string>() : std::string();
        PlateMatcher::Result match;
        if (reading)
            match = PlateMatcher::match(reading->text, inside, reading->doubts);
        const bool suggested = match.verdict == PlateMatcher::Verdict::Match;
        const auto expected = idOf.find(plate);
        // A plate that is not inside has no entry in idOf, so any suggestion made for it counts as
        // wrong.
        const bool right = suggested && expected != idOf.end() && expected->second == match.visitorId;
        // With no suggestion a picture is neither right nor wrong: it lowers the share of right
        // ones but does not raise the share of wrong ones.
        const bool wrong = suggested && !right;
        const auto resembled = idOf.find(resembles);
        const bool named = suggested && resembled != idOf.end() && resembled->second == match.visitorId;
        // One picture counts under several keys: a hard one of kind "dark", say, goes to both
        // "hard" and "hard/dark". The font is tallied for clean pictures only.
        std::vector<std::string> keys{condition};
        if (!kind.empty())
            keys.push_back(condition + "/" + kind);
        if (condition == "clean" && picture["font"].is_string())
            keys.push_back("font/" + picture["font"].get<std::string>());
        for (const std::string &key : keys) {
            Tally &tally = byCondition[key];
            ++tally.pictures;
            tally.right += right ? 1 : 0;
            tally.wrong += wrong ? 1 : 0;
            tally.resembled += named ? 1 : 0;
        }
        if (verbose) {
            std::printf("%s %-10s %-11s %-11s read=%-12s conf=%3d %s %.0f ms doubts=%s\n", picture["file"].get<std::string>().c_str(),
                        condition.c_str(), kind.c_str(), plate.c_str(), reading ? qUtf8Printable(reading->text) : "-",
                        reading ? reading->confidence : 0, right ? "RIGHT" : wrong ? "WRONG" : "", ms,
                        reading ? qUtf8Printable(reading->doubts.join(QLatin1Char('|'))) : "");
        }
    }

    // A condition with no pictures gives 0.0 instead of dividing by zero, so its target is not met
    // by default. Three right out of four gives 0.75.
    const auto share = [&](const std::string &key, int Tally::*field) {
        const Tally &tally = byCondition[key];
        return tally.pictures ? double(tally.*field) / tally.pictures : 0.0;
    };
    int suggestionsWrong = 0;
    int pictures = 0;
    // Only the five main conditions are summed. The keys with a slash hold the same pictures again
    // and would count them twice.
    for (const char *key : {"clean", "hard", "lookalike", "no-plate", "not-inside"}) {
        suggestionsWrong += byCondition[key].wrong;
        pictures += byCondition[key].pictures;
    }
    const double clean = share("clean", &Tally::right);
    const double hard = share("hard", &Tally::right);
    // With no pictures at all the share is 1.0, so an empty set cannot pass.
    const double wrong = pictures ? double(suggestionsWrong) / pictures : 1.0;
    const int wrongNoPlate = byCondition["no-plate"].wrong;
    const int lookalikesNamed = byCondition["lookalike"].resembled;
    const double readMs = smallReadMs.empty() ? 0.0 : Bench::median(smallReadMs);
    const double largeMs = largeReadMs.empty() ? 0.0 : Bench::median(largeReadMs);
    std::sort(largeReadMs.begin(), largeReadMs.end());
    // The index rounds down: 40 readings give 40 * 95 / 100 = 38, the 39th smallest. It needs the
    // sort above, and the empty case is taken first because size() - 1 would wrap around on an
    // unsigned zero.
    const double largeP95 = largeReadMs.empty() ? 0.0 : largeReadMs[std::min(largeReadMs.size() - 1, largeReadMs.size() * 95 / 100)];
    double worstHard = 1.0;
    for (const auto &[key, tally] : byCondition) {
        // rfind with position 0 is a test for the prefix. The offsets in the prints, 5 for "hard/"
        // and "font/" and 10 for "lookalike/", skip that prefix, so they must change along with
        // the key names.
        if (key.rfind("hard/", 0) == 0) {
            const double right = share(key, &Tally::right);
            worstHard = std::min(worstHard, right);
            std::printf("plate-top1-hard-%s: %.2f share of %d (target: >= 0.70) %s\n", key.c_str() + 5, right, tally.pictures,
                        right >= 0.70 ? "pass" : "FAIL");
        } else if (key.rfind("font/", 0) == 0) {
            std::printf("plate-top1-clean-%s: %.2f share of %d (target: informational) pass\n", key.c_str() + 5,
                        share(key, &Tally::right), tally.pictures);
        } else if (key.rfind("lookalike/", 0) == 0) {
            std::printf("plate-wrong-lookalike-%s: %d of %d (target: informational) pass\n", key.c_str() + 10, tally.resembled,
                        tally.pictures);
        }
    }
    std::printf("plate-top1-clean: %.2f share (target: >= 0.97) %s\n", clean, clean >= 0.97 ? "pass" : "FAIL");
    // Both limits must hold, so one bad condition cannot hide in the average: 0.92 overall with
    // one condition at 0.60 fails.
    std::printf("plate-top1-hard: %.2f share, worst condition %.2f (target: >= 0.90, none < 0.70) %s\n", hard, worstHard,
                hard >= 0.90 && worstHard >= 0.70 ? "pass" : "FAIL");
    // One suggestion on a picture with no plate fails this even when the share is small, as with 1
    // wrong in 1,000 (0.001).
    std::printf("plate-wrong-suggestion: %.3f share, %d with no plate (target: <= 0.005, 0 with no plate) %s\n", wrong,
                wrongNoPlate, wrong <= 0.005 && wrongNoPlate == 0 ? "pass" : "FAIL");
    // Only look-alikes named as the very visitor they resemble count here; one named as some other
    // visitor shows up in the wrong share instead.
    std::printf("plate-wrong-lookalike: %d of %d (target: 0) %s\n", lookalikesNamed, byCondition["lookalike"].pictures,
                lookalikesNamed == 0 ? "pass" : "FAIL");
    std::printf("plate-read-ms: %.1f ms (target: < 60) %s\n", readMs, readMs < 60 ? "pass" : "FAIL");
    std::printf("plate-read-ms-no-plate: %.1f ms median (target: informational) pass\n",
                emptyReadMs.empty() ? 0.0 : Bench::median(emptyReadMs));
    std::printf("plate-read-ms-1080: %.1f ms median, %.1f ms p95 (target: median < 100, p95 < 250) %s\n", largeMs, largeP95,
                largeMs < 100 && largeP95 < 250 ? "pass" : "FAIL");
    return 0;
}
