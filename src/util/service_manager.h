#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

// The booth as a systemd unit: what the program tells the service manager that started it
// (READY=1, WATCHDOG=1, STATUS=…) and the watchdog's interval it was given. Without a
// manager listening (no NOTIFY_SOCKET), or built without libsystemd, nothing is sent and
// nothing is watched.
namespace ServiceManager {

// A manager waits for this program's news.
bool listening();
// Sends the assignments ("READY=1", "STATUS=…", one per line); false when nothing went.
bool notify(const QByteArray &assignments);
// How long the manager waits for a WATCHDOG=1 before it ends the program, when it watches
// this process.
std::optional<std::chrono::microseconds> watchdogTimeout();
// From now on an abort sent by another process (the manager, when the watchdog ran out)
// first writes `line` to the standard error, the log the installer reads, then ends the
// program as the abort would. An abort of the program's own is left as it is.
void sayWhyOnWatchdogAbort(const QByteArray &line);

} // namespace ServiceManager
