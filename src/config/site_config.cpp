#include "site_config.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

namespace {

const char *const kKeyIp = "ip";
const char *const kKeyUsername = "username";
const char *const kKeyPort = "port";
const char *const kKeyPortRelay = "portRelay";
const char *const kKeyLegacyPassword = "password";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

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
    QSaveFile file(path());
    const QByteArray bytes = serialize(ip, username, port, portRelay);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SiteConfigError(SiteConfigError::Kind::FileNotWritten,
                              QStringLiteral("No se pudo guardar config.json: %1")
                                  .arg(file.errorString()));
}

SiteConfig parse(const QByteArray &bytes)
{
    const ordered_json document = ordered_json::parse(bytes.begin(), bytes.end(), nullptr,
                                                      /*allow_exceptions=*/false);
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
    const auto legacy = document.find(kKeyLegacyPassword);
    if (legacy != document.end() && legacy->is_string())
        config.password = QString::fromStdString(legacy->get<std::string>());
    return config;
}

} // namespace SiteConfigFile
