#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// Secrets of this program in the operating system's credential store (Secret Service,
// Credential Manager). Nothing here ever falls back to a plain file.
namespace CredentialStore {

// Each state of the store that keeps a secret from us has its own Spanish text (starting in
// lower case, to follow "No se pudo leer ...: "), which names what to do about it.
class Error : public std::runtime_error
{
public:
    enum class Kind {
        NoSessionBus, // no session bus address: no store can be reached from here
        NoStore,      // a session bus without a Secret Service on it
        Locked,       // the store is there but locked
        NotAnswering, // the store (or its bus) did not answer in time
        Refused,      // the store answered with an error of its own
    };
    Error(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Entry names: one per (ip, username) pair for the camera password, and one per
// deployment key. Each part is percent-encoded before joining, so no two different
// pairs can share a name.
QString sitePasswordKey(const QString &ip, const QString &username);
QString deploymentKey(const QString &name);

// A missing session bus is told before anything is asked (the client library would start a
// bus of its own, with an empty store on it). A write asks the store's state first; a read
// asks it only when the entry did not come, to say why (a locked store answers a read as if
// the entry were absent).
QCoro::Task<void> write(QString key, QString secret);
// An absent entry is std::nullopt; an unreachable, locked or refusing store is Error.
QCoro::Task<std::optional<QString>> read(QString key);

} // namespace CredentialStore
