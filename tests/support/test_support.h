#pragma once

#include "camera/player_registry.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

class QSslServer;

// Runs a test inside a fresh working directory, restoring the old one afterwards.
class ScopedWorkDir
{
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

struct TestCertificate
{
    QString certificatePath;
    QString keyPath;
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for 127.0.0.1, made with openssl into `dir`.
TestCertificate makeCertificate(const QString &dir, const QString &name);

// Players on GStreamer, whatever engine the machine would choose (for a PlayerRegistry).
// Empty when GStreamer cannot play RTSP here.
PlayerRegistry::EngineFactory gstreamerEngines();

// A gate by day: a car with a light plate showing `plate` on its bumper (none when empty).
QImage gateWithPlate(const QString &plate, QSize size = {640, 480});

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// The directory that holds the built programs.
QString buildDir();

// Collects every log line written while it exists.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;

private:
    QtMessageHandler m_previous;
};

// The descriptors this process holds open now.
int openDescriptors();

// A loopback port that nothing listens on (as far as one can tell).
quint16 freePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(quint16 port, int timeoutMs);

// A camera player's events in order: "playing", "not playing", "error".
class CameraPlayer;
struct PlayerRecorder
{
    QStringList events;
    explicit PlayerRecorder(CameraPlayer &player);
};

// A key of printable ASCII that is easy to grep for.
QString testKey(QChar first, int length);

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>

// Runs a task to its end in a nested event loop and hands back its value or rethrows its
// exception (QCoro::waitFor of this QCoro version never returns when the task throws).
template<typename T>
T awaitTask(QCoro::Task<T> &&task, int timeoutMs = 120000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
