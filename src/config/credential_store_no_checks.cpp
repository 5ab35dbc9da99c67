#include "credential_store_platform.h"

// A store without states of its own to check (Windows' Credential Manager): its client
// library's answers say all there is.

namespace CredentialStore::Platform {

void checkReachable()
{
}

QCoro::Task<void> checkStore(Deadline)
{
    co_return;
}

} // namespace CredentialStore::Platform
