#pragma once

// What the credential store needs of its platform, behind one function: on Linux the
// Secret Service's states, read over D-Bus before each use (the client library cannot tell
// a locked store or a missing bus from an absent entry); where the store is another one
// (Windows' Credential Manager), nothing to check. Only the store's own files include it.

#include "credential_store.h"
#include "util/clock.h"

#include <QCoroTask>

#include <chrono>

namespace CredentialStore::Platform {

using Deadline = Clock::TimePoint;

// A hung store must never freeze a caller; the wait is on the application's clock.
inline constexpr std::chrono::milliseconds kTimeout{5000};

std::chrono::milliseconds left(Deadline deadline);
Error notAnswering();
Error noStore(const QString &why);

// Before the store is asked for an entry: it is reachable, there and unlocked, or the
// Error that names its state.
QCoro::Task<void> checkStore(Deadline deadline);

} // namespace CredentialStore::Platform
