/*
 * Checks, stores and reads back the site settings, and derives the camera's addresses from them.
 * isSiteHost and isPort judge text on its own, while write and parse carry the settings to and
 * from config.json as JSON texts. The password takes no part in writing; parse only picks up one
 * that the file already holds. Failures are thrown as SiteConfigError, whose Kind lets a caller
 * tell the cases apart without reading the message.
 */
#include "site_config.h"

#include <QDir>
#include <QFile>

#include "util/replace_file.h"

#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

namespace {

const char *const kKeyIp = "ip";
const char *const kKeyUsername = "username";
const char *const kKeyPort = "port";
const char *const kKeyPortRelay = "portRelay";
// Read by parse but never written, so the next write of config.json drops it.
const char *const kKeyLegacyPassword = "password";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Tells a missing member from one of the wrong type, such as a port written as 8080 instead of
// "8080". The messages name the setting but not its value. An empty text is accepted.
QString requiredText(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw SiteConfigError(SiteConfigError::Kind::MemberMissing,
                              QStringLiteral("config.json no tiene el ajuste \"%1\".")
                                  .arg(QLatin1String(key)));
    if (!it->is_string())
        throw SiteConfigError(SiteConfigError::Kind::MemberNotText,
                              QStringLiteral("El ajuste \"%1\" de config.json no es un texto.")
                                  .arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

bool isSiteHost(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    // Cleared by the first letter or hyphen in any label; while it stays true, the text can only
    // be an IPv4 address.
    bool allNumeric = true;
    for (const QString &label : labels) {
        // An empty label comes from a leading, trailing or doubled dot.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            // Compared with ASCII bounds rather than QChar's own tests, which would also accept
            // digits and letters of other scripts. A colon or slash fails here too, which keeps
            // out ports and schemes.
            const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
            if (!digit && !letter && c != QLatin1Char('-'))
                return false;
            allNumeric = allNumeric && digit;
        }
    }
    if (!allNumeric)
        return true;
    // Digits and dots only: it must be a whole IPv4 address.
    if (labels.size() != 4)
        return false;
    for (const QString &label : labels) {
        // The length is tested first, so toInt sees at most three digits and cannot overflow.
        if (label.size() > 3 || label.toInt() > 255)
            return false;
    }
    return true;
}

// Five digits at most keep toInt within range, and digits alone rule out signs and spaces. "65535"
// passes, "0" and "65536" do not, and leading zeros are allowed.
bool isPort(const QString &text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

StreamUrl cameraStreamUrl(const SiteConfig &config)
{
    return cameraStreamUrl(config.username, config.password, config.ip, config.port);
}

SnapshotHost snapshotHost(const SiteConfig &config)
{
    return SnapshotHost(config.ip + QLatin1Char(':') + config.portRelay);
}

SiteConfigError::SiteConfigError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

namespace SiteConfigFile {

QString path()
{
    return QDir::current().filePath(QStringLiteral("config.json"));
}

// The whole file is made from these four values in this order, so other members of an existing
// config.json are not carried over.
QByteArray serialize(const QString &ip, const QString &username, const QString &port,
                     const QString &portRelay)
{
    ordered_json object = ordered_json::object();
    object[kKeyIp] = utf8(ip);
    object[kKeyUsername] = utf8(username);
    object[kKeyPort] = utf8(port);
    object[kKeyPortRelay] = utf8(portRelay);
    // A QString cannot hold invalid UTF-8, so dump() never meets it.
    return QByteArray::fromStdString(object.dump());
}

void write(const QString &ip, const QString &username, const QString &port,
           const QString &portRelay)
{
    // A new private file renamed over the name: a link planted at config.json is itself
    // replaced, and whatever it pointed to is never written.
    QString error;
    if (!replaceFile(path(), serialize(ip, username, port, portRelay), &error))
        throw SiteConfigError(SiteConfigError::Kind::FileNotWritten,
                              QStringLiteral("No se pudo guardar config.json: %1").arg(error));
}

// The texts are taken as they stand, without applying isSiteHost or isPort.
SiteConfig parse(const QByteArray &bytes)
{
    const ordered_json document = ordered_json::parse(bytes.begin(), bytes.end(), nullptr,
                                                      /*allow_exceptions=*/false);
    // Tested before is_object, since a discarded value is no object either and would be reported
    // as the wrong kind.
    if (document.is_discarded())
        throw SiteConfigError(SiteConfigError::Kind::InvalidJson,
                              QStringLiteral("config.json no contiene JSON válido."));
    if (!document.is_object())
        throw SiteConfigError(SiteConfigError::Kind::NotAnObject,
                              QStringLiteral("config.json no contiene un objeto JSON."));

    SiteConfig config;
    config.ip = requiredText(document, kKeyIp);
    config.username = requiredText(document, kKeyUsername);
    config.port = requiredText(document, kKeyPort);
    config.portRelay = requiredText(document, kKeyPortRelay);
    // Optional, unlike the four above: if it is absent or not a text, the password stays empty and
    // no error is thrown.
    const auto legacy = document.find(kKeyLegacyPassword);
    if (legacy != document.end() && legacy->is_string())
        config.password = QString::fromStdString(legacy->get<std::string>());
    return config;
}

} // namespace SiteConfigFile
