#pragma once

#include "models/stream_url.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

// The five site settings entered at sign-in. config.json keeps all but the password,
// which lives in the credential store.
struct SiteConfig
{
    QString ip;
    QString username;
    QString password;
    QString port;
    QString portRelay;

    bool operator==(const SiteConfig &) const = default;
};

// Where the camera hands out still snapshots: "ip:portRelay". Its own type, so that an
// address and a user name can never trade places in a call.
class SnapshotHost
{
public:
    explicit SnapshotHost(QString hostAndPort)
        : m_text(std::move(hostAndPort))
    {
    }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// What the sign-in form accepts, so that a typo never reaches a peer: a host alone (an IPv4
// address or a host name; no port, scheme or path), and a port from 1 to 65535 in decimal.
bool isSiteHost(const QString &text);
bool isPort(const QString &text);

// The two camera addresses made from the site settings, each in this one place.
StreamUrl cameraStreamUrl(const SiteConfig &config);
SnapshotHost snapshotHost(const SiteConfig &config);

class SiteConfigError : public std::runtime_error
{
public:
    enum class Kind {
        FileMissing,
        FileUnreadable,
        InvalidJson,
        NotAnObject,
        MemberMissing,
        MemberNotText,
        CredentialStore,
        FileNotWritten,
    };

    SiteConfigError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    // A Spanish sentence for the operator; never holds a setting's value.
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

namespace SiteConfigFile {

QString path(); // config.json in the working directory

// The exact bytes written for the four non-secret settings.
QByteArray serialize(const QString &ip, const QString &username, const QString &port,
                     const QString &portRelay);

// Replaces the file whole and atomically; throws SiteConfigError(FileNotWritten).
void write(const QString &ip, const QString &username, const QString &port,
           const QString &portRelay);

// The settings that the file's bytes hold. The password is the file's own "password"
// member, which older installations kept, or empty. Throws SiteConfigError.
SiteConfig parse(const QByteArray &bytes);

} // namespace SiteConfigFile

// Reads config.json and the credential store anew on every call.
QCoro::Task<SiteConfig> loadSiteConfig();
