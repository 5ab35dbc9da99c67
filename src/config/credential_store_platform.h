#pragma once

// What the credential store needs of its platform, behind two functions: on Linux whether
// there is a session bus at all (without one the client library would start a bus of its
// own, with an empty store), and the Secret Service's states over D-Bus (the client library
// cannot tell a locked store from an absent entry); where the store is another one (Windows'
// Credential Manager), nothing to check. Only the store's own files include it.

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

// Before the store is asked anything: its bus is there, or the Error that says it is not.
// At once, without a call.
void checkReachable();
// The store is reachable, there and unlocked, or the Error that names its state.
QCoro::Task<void> checkStore(Deadline deadline);

} // namespace CredentialStore::Platform
