#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// Secrets of this program in the operating system's credential store (Secret Service,
// Credential Manager). Nothing here ever falls back to a plain file.
namespace CredentialStore {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Entry names: one per (ip, username) pair for the camera password, and one per
// deployment key. Each part is percent-encoded before joining, so no two different
// pairs can share a name.
QString sitePasswordKey(const QString &ip, const QString &username);
QString deploymentKey(const QString &name);

QCoro::Task<void> write(QString key, QString secret);
// An absent entry is std::nullopt; an unreachable or refusing store is Error.
QCoro::Task<std::optional<QString>> read(QString key);

} // namespace CredentialStore
