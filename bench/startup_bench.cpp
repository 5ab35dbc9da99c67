// Start-up figure: time from process start to its first page painted, for the program
// and for a bare Qt Widgets window started the same way, alternating, median of each.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "bench_support.h"
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The result is in milliseconds, counted from just before the launch; -1 means the marker text did
// not turn up within 20 seconds.
double startOnce(const QString &program, const QString &workDir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("residencial.startup.info=true"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    // Qt's log messages go to standard error by default, so both channels are merged for readAll()
    // to see them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray output;
    double elapsed = -1;
    while (clock.elapsed() < 20000) {
        process.waitForReadyRead(50);
        // Output is accumulated because one read may end in the middle of the marker.
        output += process.readAll();
        if (output.contains("first page shown")) {
            elapsed = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // The process is ended and waited for here, so that it does not compete with the next run for
    // the processor.
    process.kill();
    process.waitForFinished(5000);
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString workDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    constexpr int kRuns = 11;
    constexpr double kTarget = 1.5;
    std::vector<double> program, bare;
    startOnce(QStringLiteral(BARE_PATH), workDir); // warm the file cache for both
    startOnce(QStringLiteral(PROGRAM_PATH), workDir);
    // Taking turns spreads a change in machine load over both series.
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(startOnce(QStringLiteral(BARE_PATH), workDir));
        program.push_back(startOnce(QStringLiteral(PROGRAM_PATH), workDir));
    }
    // Comparing doubles exactly works here because startOnce() returns the literal -1 and a
    // measured time is not negative. One failed run voids the whole figure.
    if (std::count(program.begin(), program.end(), -1.0) || std::count(bare.begin(), bare.end(), -1.0)) {
        std::printf("startup-ratio: n/a x (target: <= %.1f) FAIL\n", kTarget);
        return 1;
    }
    // For example, medians of 600 ms and 400 ms give 1.50, which still passes.
    const double ratio = Bench::median(program) / Bench::median(bare);
    std::printf("startup-program-ms: %.0f ms (target: informational) pass\n", Bench::median(program));
    std::printf("startup-bare-window-ms: %.0f ms (target: informational) pass\n", Bench::median(bare));
    std::printf("startup-ratio: %.2f x (target: <= %.1f) %s\n", ratio, kTarget, ratio <= kTarget ? "pass" : "FAIL");
    return 0;
}
