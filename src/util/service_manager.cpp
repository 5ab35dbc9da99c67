#include "service_manager.h"

#include <QtGlobal>

#ifdef RESIDENCIAL_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>

#include <csignal>
#include <cstring>
#include <unistd.h>
#endif

namespace ServiceManager {

#ifdef RESIDENCIAL_HAVE_SYSTEMD

namespace {

// Written by the handler as it is: no allocation, no formatting, no lock in a signal.
char g_line[512];
size_t g_lineLength = 0;

void onAbort(int signal, siginfo_t *info, void *)
{
    if (info && info->si_code == SI_USER && info->si_pid != getpid() && g_lineLength > 0) {
        const ssize_t written = write(STDERR_FILENO, g_line, g_lineLength);
        (void)written;
    }
    // The end the abort would have had: a core for the installer, the status the manager
    // restarts on.
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

} // namespace

bool listening()
{
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

bool notify(const QByteArray &assignments)
{
    if (!listening())
        return false;
    return sd_notify(0, assignments.constData()) > 0;
}

std::optional<std::chrono::microseconds> watchdogTimeout()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return std::nullopt;
    return std::chrono::microseconds(usec);
}

void sayWhyOnWatchdogAbort(const QByteArray &line)
{
    g_lineLength = std::min(size_t(line.size()), sizeof g_line);
    std::memcpy(g_line, line.constData(), g_lineLength);
    struct sigaction action{};
    action.sa_sigaction = onAbort;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

#else

bool listening()
{
    return false;
}

bool notify(const QByteArray &)
{
    return false;
}

std::optional<std::chrono::microseconds> watchdogTimeout()
{
    return std::nullopt;
}

void sayWhyOnWatchdogAbort(const QByteArray &)
{
}

#endif

} // namespace ServiceManager
