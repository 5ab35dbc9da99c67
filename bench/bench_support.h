#pragma once

// Small helpers shared by the benchmarks.

#include <QCoroTask>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace Bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// This process's resident memory, in MB.
inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The descriptors this process holds open now.
inline int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

// CPU seconds another process of ours has used so far (0 when it is gone).
inline double processCpuSeconds(qint64 pid)
{
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Lets the event loop run for `ms`.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a task to its end in a nested event loop.
template<typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<void> {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            result = co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The simulated site in a process of its own, on free ports.
class SimulatedSite
{
public:
    bool start(const QString &program, const QStringList &extra = {})
    {
        m_process.start(program, QStringList{"--state-dir", m_state.path(), "--api-port", "0", "--relay-port", "0",
                                             "--rtsp-port", "0"}
                                     + extra);
        if (!m_process.waitForReadyRead(30000) || !m_process.readLine().startsWith("ready"))
            return false;
        QFile file(m_state.filePath("site.json"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_settings = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        return m_settings.is_object();
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    ~SimulatedSite() { stop(); }

    // What the simulated site printed since the last call (after "ready").
    QByteArray output()
    {
        while (m_process.waitForReadyRead(200)) {
        }
        return m_process.readAllStandardOutput();
    }

    qint64 processId() const { return m_process.processId(); }
    // Why it did not start, in its own words.
    QByteArray problem() { return m_process.errorString().toUtf8() + ": " + m_process.readAllStandardError(); }
    QString text(const char *key) const { return QString::fromStdString(m_settings[key].get<std::string>()); }
    int number(const char *key) const { return m_settings[key].get<int>(); }
    QString path(const QString &name) const { return m_state.filePath(name); }

private:
    QTemporaryDir m_state;
    QProcess m_process;
    nlohmann::json m_settings;
};

} // namespace Bench
