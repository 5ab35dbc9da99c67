/*
 * Gathers what one installation is configured with: settings and a pinned certificate from
 * deployment.json, and two keys from the credential store, from systemd credentials or straight
 * from the caller. loadFile() runs the JSON through a table of settings and collects certificate
 * and file faults as problems, while updateFile() rewrites chosen entries on disk without touching
 * the values in memory. The keys arrive separately, through loadKeys() or useKeys(), and both end
 * by completing the Completion that keysLoaded() waits on. That completion says the attempt is
 * over, not that the keys are good: the key problems tell that.
 */
#include "deployment_settings.h"

#include "credential_store.h"
#include "util/completion.h"
#include "util/replace_file.h"
#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::json;
using Values = DeploymentSettings::Values;

// These keys have names because the table, the certificate reading and updateFile() must spell
// them alike.
const char *const kKeyTrustedCertificateFile = "trustedCertificateFile";
const char *const kKeyVideoEngine = "videoEngine";
const char *const kKeyBoothName = "boothName";

// The keys of deployment.json: a new setting is one more row (and its field in Values). A
// value of the wrong kind keeps the default, and the log says so in the row's words (the
// value as written is %1); a key of no row is named in the log as unknown. The certificate
// has a row of its own kind: what is wrong with it is a problem of the installation, read
// apart.
struct Setting
{
    const char *key;
    bool (*take)(const Json &value, Values &values); // false: not a value of this setting
    // Called whenever take() refuses a value, so a row that has a take needs a warning too.
    QString (*warning)();
};

// Rows are applied in this order, whatever the order in the file. The certificate's null take
// makes its key known to the unknown-key check while the settings loop passes over it; loadFile()
// reads it at its end.
const Setting kSettings[] = {
    {kKeyTrustedCertificateFile, nullptr, nullptr},
    {kKeyVideoEngine,
     [](const Json &value, Values &values) {
         if (value.is_string())
             values.videoEngine = VideoEngine::fromSettingName(QString::fromStdString(value.get<std::string>()));
         // A value that is not a string leaves the field as it was, so this result relies on the
         // field being unset before the row runs.
         return values.videoEngine.has_value();
     },
     [] {
         // Passing "%1" as the first argument puts the placeholder back while %2 is filled in;
         // loadFile() later replaces it with the value as written.
         return QStringLiteral("\"videoEngine\" vale %1, que no es %2; el motor se elige solo.")
             .arg(QStringLiteral("%1"), VideoEngine::settingNames().join(QStringLiteral(" ni ")));
     }},
    {"fullscreen",
     [](const Json &value, Values &values) {
         if (value.is_boolean())
             values.fullscreen = value.get<bool>();
         return value.is_boolean();
     },
     [] { return QStringLiteral("\"fullscreen\" debe ser true o false; se abre en una ventana."); }},
    {"plateReading",
     [](const Json &value, Values &values) {
         if (value.is_boolean())
             values.plateReading = value.get<bool>();
         return value.is_boolean();
     },
     [] { return QStringLiteral("\"plateReading\" debe ser true o false; se leen las placas."); }},
    {"journalDays",
     [](const Json &value, Values &values) {
         // The range is tested as long long before narrowing to int, so a huge number is refused
         // instead of wrapping into range. A fraction is refused too, even 30.0, which the parser
         // stores as floating point.
         const bool days = value.is_number_integer() && value.get<long long>() >= 1
                           && value.get<long long>() <= DeploymentSettings::kMaxJournalDays;
         if (days)
             values.journalDays = int(value.get<long long>());
         return days;
     },
     [] {
         return QStringLiteral("\"journalDays\" vale %1, que no es un número de días entre 1 y %2; se guardan %3 días.")
             .arg(QStringLiteral("%1"), QString::number(DeploymentSettings::kMaxJournalDays),
                  QString::number(DeploymentSettings::kDefaultJournalDays));
     }},
    {"offlineListHours",
     [](const Json &value, Values &values) {
         // Unlike journalDays, zero is a valid value here.
         const bool hours = value.is_number_integer() && value.get<long long>() >= 0
                            && value.get<long long>() <= DeploymentSettings::kMaxOfflineListHours;
         if (hours)
             values.offlineListHours = int(value.get<long long>());
         return hours;
     },
     [] {
         return QStringLiteral("\"offlineListHours\" vale %1, que no es un número de horas entre 0 y %2; la última lista "
                               "se guarda %3 horas.")
             .arg(QStringLiteral("%1"), QString::number(DeploymentSettings::kMaxOfflineListHours),
                  QString::number(DeploymentSettings::kDefaultOfflineListHours));
     }},
    {kKeyBoothName,
     [](const Json &value, Values &values) {
         if (!value.is_string())
             return false;
         const QString name = QString::fromStdString(value.get<std::string>());
         if (!DeploymentSettings::isValidBoothName(name))
             return false;
         values.boothName = name;
         return true;
     },
     [] {
         return QStringLiteral("\"boothName\" vale %1, que no es un nombre de caseta (de 1 a %2 caracteres visibles); "
                               "se usa el nombre del equipo.")
             .arg(QStringLiteral("%1"), QString::number(DeploymentSettings::kMaxBoothNameLength));
     }},
};

// Added to the problems loadKeys() finds with a stored key; useKeys() leaves it out, since its
// keys did not come from the store.
const QString kHowToProvision = QStringLiteral(
    "Ejecute residencial-salida-provision en este equipo para registrarla en el almacén de credenciales.");

} // namespace

DeploymentSettings::DeploymentSettings() = default;

// The flag turns false first: a loadKeys() still suspended on the store shares it, and on resuming
// returns without touching the destroyed members.
DeploymentSettings::~DeploymentSettings()
{
    *m_alive = false;
    // Whoever waits for the keys is let go rather than left waiting for ever.
    if (m_keysLoaded)
        m_keysLoaded->complete();
}

// The configured name wins, then the machine's host name, then a fixed word, so the result is
// never empty.
QString DeploymentSettings::boothName() const
{
    if (!m_values.boothName.isEmpty())
        return m_values.boothName;
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("caseta") : host;
}

bool DeploymentSettings::isValidBoothName(const QString &name)
{
    // The length counts UTF-16 units. Comparing with trimmed() refuses outer spaces only: "Caseta
    // 2" passes, " Caseta" does not.
    if (name.isEmpty() || name.size() > kMaxBoothNameLength || name.trimmed() != name)
        return false;
    // It goes into log lines, CSV cells and a PDF: no line breaks, no control characters.
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.isPrint(); });
}

QString DeploymentSettings::filePath()
{
    // The path follows the process's working directory at each call, so changing directory between
    // loadFile() and updateFile() would make them use different files.
    return QDir::current().filePath(QStringLiteral("deployment.json"));
}

QString DeploymentSettings::apiKeyEntry()
{
    return CredentialStore::deploymentKey(QStringLiteral("apiKey"));
}

QString DeploymentSettings::loginKeyEntry()
{
    return CredentialStore::deploymentKey(QStringLiteral("loginKey"));
}

bool DeploymentSettings::isValidKey(const QString &key, int length)
{
    if (key.size() != length)
        return false;
    for (const QChar c : key) {
        // 33 to 126 leaves out the space (32), the control characters, DEL (127) and everything
        // beyond ASCII.
        if (c.unicode() < 33 || c.unicode() > 126)
            return false;
    }
    return true;
}

QString DeploymentSettings::keyName(Key key)
{
    return key == Key::Api ? QStringLiteral("clave de la API (apiKey)")
                           : QStringLiteral("clave de inicio de sesión (loginKey)");
}

int DeploymentSettings::keyLength(Key key)
{
    return key == Key::Api ? kApiKeyLength : kLoginKeyLength;
}

QString DeploymentSettings::keyRule(Key key)
{
    return QStringLiteral("%1 caracteres ASCII imprimibles (33 a 126), sin espacios").arg(keyLength(key));
}

void DeploymentSettings::loadFile()
{
    // Everything from an earlier load is dropped first, so each early return below leaves defaults
    // and not stale values.
    m_fileProblems.clear();
    m_trustedCertificateFile.clear();
    m_trustedCertificate.reset();
    m_values = Values();

    QFile file(filePath());
    if (!file.exists())
        return; // no pinned certificate, engine chosen by probing
    if (!file.open(QIODevice::ReadOnly)) {
        m_fileProblems << QStringLiteral("No se pudo leer deployment.json (%1).").arg(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so falls into the same branch as a list or a bare number.
    const auto document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) {
        m_fileProblems << QStringLiteral(
            "deployment.json no es un objeto JSON válido. Corríjalo o vuelva a generarlo con "
            "residencial-salida-provision --certificate ARCHIVO.");
        return;
    }
    // What this program does not know is named, so that a typo is found in the log; it
    // is no problem of its own: the setting keeps its default.
    for (auto item = document.begin(); item != document.end(); ++item) {
        if (std::none_of(std::begin(kSettings), std::end(kSettings),
                         [&item](const Setting &setting) { return item.key() == setting.key; }))
            qCWarning(lcConfig, "deployment.json: clave desconocida \"%s\"; se ignora.", item.key().c_str());
    }
    for (const Setting &setting : kSettings) {
        const auto it = document.find(setting.key);
        // A null counts as a key left out: the default stays and nothing is logged.
        if (!setting.take || it == document.end() || it->is_null())
            continue;
        // take() works on a copy, so a setter that changes a field and then refuses the value
        // leaves m_values as it was.
        Values taken = m_values;
        if (setting.take(*it, taken))
            m_values = taken;
        else
            qCWarning(lcConfig, "deployment.json: %s",
                      qUtf8Printable(setting.warning().arg(QString::fromStdString(it->dump()))));
    }

    const auto it = document.find(kKeyTrustedCertificateFile);
    if (it == document.end() || it->is_null())
        return;
    if (!it->is_string()) {
        m_fileProblems << QStringLiteral("\"trustedCertificateFile\" de deployment.json debe ser un texto.");
        return;
    }
    m_trustedCertificateFile = QString::fromStdString(it->get<std::string>());
    // An empty path means no pinned certificate, the same as a missing key, and is no problem.
    if (m_trustedCertificateFile.isEmpty())
        return;

    // A relative path is taken from the folder of deployment.json; an absolute one stays as
    // written.
    const QString resolved = QFileInfo(filePath()).dir().absoluteFilePath(m_trustedCertificateFile);
    QFile pem(resolved);
    if (!pem.open(QIODevice::ReadOnly)) {
        m_fileProblems << QStringLiteral(
            "No se pudo leer el certificado del servidor indicado en deployment.json "
            "(\"trustedCertificateFile\"): %1. Copie el certificado del servidor del sitio a esa ruta.")
                              .arg(pem.exists() ? QStringLiteral("no se puede abrir el archivo")
                                                : QStringLiteral("el archivo no existe"));
        return;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.readAll(), QSsl::Pem);
    // Text without a PEM block gives an empty list. The path stays set on this failure and the
    // ones above, so a path without a certificate goes with an entry in m_fileProblems.
    if (certificates.isEmpty() || certificates.first().isNull()) {
        m_fileProblems << QStringLiteral(
            "El archivo indicado en \"trustedCertificateFile\" de deployment.json no contiene un "
            "certificado PEM. Copie allí el certificado del servidor del sitio.");
        return;
    }
    // Of a file with several certificates only the first is pinned.
    m_trustedCertificate = certificates.first();
}

// An argument of std::nullopt leaves its entry as it is on disk. Other keys, unknown ones
// included, are carried over, and ordered_json keeps them in their order. The members do not
// change, so new values take effect here only after another loadFile(). A failed write throws
// std::runtime_error.
void DeploymentSettings::updateFile(const std::optional<QString> &trustedCertificateFile,
                                    std::optional<VideoEngine::Kind> videoEngine, const std::optional<QString> &boothName)
{
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    QFile current(filePath());
    if (current.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = current.readAll();
        auto existing = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
        // Without an existing JSON object to carry over, the new file starts from an empty one.
        if (existing.is_object())
            document = std::move(existing);
    }
    if (trustedCertificateFile)
        document[kKeyTrustedCertificateFile] = trustedCertificateFile->toStdString();
    if (videoEngine)
        document[kKeyVideoEngine] = VideoEngine::settingName(*videoEngine).toStdString();
    if (boothName)
        document[kKeyBoothName] = boothName->toStdString();

    const QByteArray bytes = QByteArray::fromStdString(document.dump(2)) + '\n';
    QString error;
    if (!replaceFile(filePath(), bytes, &error))
        throw std::runtime_error(QStringLiteral("no se pudo escribir deployment.json: %1").arg(error).toStdString());
}

QCoro::Task<void> DeploymentSettings::keysLoaded()
{
    // A caller may wait before any load has begun: loadKeys() and useKeys() complete this same
    // object.
    if (!m_keysLoaded)
        m_keysLoaded = Completion::create();
    // The local copy keeps the Completion alive if these settings are destroyed, or a later load
    // replaces the member, during the wait.
    const std::shared_ptr<Completion> loaded = m_keysLoaded;
    co_await loaded->wait(std::chrono::milliseconds(-1));
}

QCoro::Task<void> DeploymentSettings::loadKeys()
{
    // An unfinished Completion is kept, because early callers of keysLoaded() are waiting on it. A
    // finished one belongs to an earlier load, and reusing it would let new callers through before
    // this load ends.
    if (!m_keysLoaded || m_keysLoaded->isComplete())
        m_keysLoaded = Completion::create();
    const std::shared_ptr<Completion> loaded = m_keysLoaded;
    m_keyProblems.clear();
    struct Wanted { QString entry; Key key; QString *target; };
    const Wanted wanted[] = {
        {apiKeyEntry(), Key::Api, &m_apiKey},
        {loginKeyEntry(), Key::Login, &m_loginKey},
    };
    for (const Wanted &w : wanted) {
        w.target->clear();
        // Copied before suspending, since `this` may be gone on resuming. Both w.target and
        // m_keyProblems point into these settings, so the flag has to be tested before either is
        // used.
        const std::shared_ptr<const bool> alive = m_alive;
        std::optional<QString> value;
        QString failure;
        try {
            value = co_await CredentialStore::read(w.entry);
        } catch (const CredentialStore::Error &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!*alive)
            co_return; // these settings went while the store answered
        if (!failure.isEmpty()) {
            // The store's state is the problem, not this key: said once, for both keys.
            m_keyProblems << QStringLiteral("No se pudieron leer las claves de la instalación: %1.").arg(failure);
            break;
        }
        // No value and no failure means the store answered that it has no such entry. An absent or
        // invalid key leaves its target empty, and the loop goes on so that both keys are
        // reported.
        if (!value) {
            m_keyProblems << QStringLiteral("Falta la %1. %2").arg(keyName(w.key), kHowToProvision);
        } else if (!isValidKey(w.key, *value)) {
            m_keyProblems << QStringLiteral("La %1 guardada no es válida (debe tener %2). %3")
                                 .arg(keyName(w.key), keyRule(w.key), kHowToProvision);
        } else {
            *w.target = *value;
        }
    }
    // Reached after a failure as well, so that nobody waits for a load that has already ended.
    loaded->complete();
}

// Both keys are cleared before the new ones are checked, so a refused key ends up empty and its
// predecessor does not survive. The arguments must therefore not refer to m_apiKey or m_loginKey
// themselves.
void DeploymentSettings::useKeys(const QString &apiKey, const QString &loginKey)
{
    m_apiKey.clear();
    m_loginKey.clear();
    m_keyProblems.clear();
    const struct
    {
        const QString &value;
        Key key;
        QString *target;
    } given[] = {
        {apiKey, Key::Api, &m_apiKey},
        {loginKey, Key::Login, &m_loginKey},
    };
    for (const auto &handed : given) {
        if (isValidKey(handed.key, handed.value))
            *handed.target = handed.value;
        else
            m_keyProblems << QStringLiteral("La %1 entregada no es válida (debe tener %2).")
                                 .arg(keyName(handed.key), keyRule(handed.key));
    }
    // Created even if nobody waits yet, so that a later keysLoaded() finds it already complete.
    if (!m_keysLoaded)
        m_keysLoaded = Completion::create();
    m_keysLoaded->complete();
}

// False means systemd handed over neither key and nothing was changed, so the caller can still
// turn to the store. One file is enough for true: the missing one is read as empty and useKeys()
// reports it as invalid.
bool DeploymentSettings::useSystemdCredentials()
{
    const QString directory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (directory.isEmpty())
        return false;
    const QDir dir(directory);
    if (!dir.exists(QStringLiteral("api-key")) && !dir.exists(QStringLiteral("login-key")))
        return false; // the unit hands over other credentials, not these: the store has them
    const auto read = [&dir](const QString &name) {
        QFile file(dir.filePath(name));
        // A key is 100 characters at most; a larger file is not one.
        QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
        // Files often end in a line break, which would make the key too long: "abc\r\n" loses the
        // "\n", then the "\r", and becomes "abc".
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        // Latin-1 maps each byte to one character, so the length check counts bytes, and a byte
        // above 126 is still refused by isValidKey().
        return QString::fromLatin1(bytes);
    };
    useKeys(read(QStringLiteral("api-key")), read(QStringLiteral("login-key")));
    // Only the directory is logged, never a key.
    qCInfo(lcConfig, "Claves de la instalación: credenciales de systemd (%s).", qUtf8Printable(directory));
    return true;
}
