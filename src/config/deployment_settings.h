#pragma once

#include "util/live_instance.h"
#include "video_engine_kind.h"

#include <QCoroTask>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Completion;

// Settings fixed per installation. The two keys are secrets and live in the credential
// store (written by residencial-salida-provision); the file deployment.json beside
// config.json holds only what is not secret. The application owns the one it runs with;
// instance() is the live one.
class DeploymentSettings : public LiveInstance<DeploymentSettings>
{
public:
    static constexpr int kApiKeyLength = 66;
    static constexpr int kLoginKeyLength = 100;

    DeploymentSettings();
    ~DeploymentSettings();

    static QString filePath(); // deployment.json in the working directory
    static QString apiKeyEntry();
    static QString loginKeyEntry();
    // Printable ASCII 33..126, exactly `length` characters.
    static bool isValidKey(const QString &key, int length);
    // The two keys and their rule, written once for the program and the provisioning tool.
    enum class Key { Api, Login };
    static QString keyName(Key key);   // "clave de la API (apiKey)", ...
    static int keyLength(Key key);
    static bool isValidKey(Key key, const QString &value) { return isValidKey(value, keyLength(key)); }
    // What a valid key is: "N caracteres ASCII imprimibles (33 a 126), sin espacios".
    static QString keyRule(Key key);

    static constexpr int kDefaultJournalDays = 30;
    static constexpr int kMaxJournalDays = 3660;
    static constexpr int kDefaultOfflineListHours = 12;
    static constexpr int kMaxOfflineListHours = 720;
    // What deployment.json says beside the certificate, each with its default. Every key is
    // one row of the file's table (deployment_settings.cpp): its name, what it takes, and
    // what the log says of a value it does not take.
    struct Values
    {
        // "videoEngine": the engine forced by the installation; none: chosen by probing.
        std::optional<VideoEngine::Kind> videoEngine;
        // "fullscreen": the window opens full screen, as a booth's kiosk wants it.
        bool fullscreen = false;
        // "plateReading": false stops the reading of plates from the gate camera.
        bool plateReading = true;
        // "journalDays": how many days the booth keeps its exits, and their pictures.
        int journalDays = kDefaultJournalDays;
        // "offlineListHours": how long the last list is kept for a start without the site's
        // server (0: none is kept).
        int offlineListHours = kDefaultOfflineListHours;
        // "boothName": which of the site's booths this is, in its records, its CSV and its
        // report; empty: the machine's host name.
        QString boothName;
    };

    const QString &apiKey() const { return m_apiKey; }
    const QString &loginKey() const { return m_loginKey; }
    const QString &trustedCertificateFile() const { return m_trustedCertificateFile; }
    const std::optional<QSslCertificate> &trustedCertificate() const { return m_trustedCertificate; }
    std::optional<VideoEngine::Kind> videoEngine() const { return m_values.videoEngine; }
    bool fullscreen() const { return m_values.fullscreen; }
    bool plateReading() const { return m_values.plateReading; }
    int journalDays() const { return m_values.journalDays; }
    int offlineListHours() const { return m_values.offlineListHours; }
    QString boothName() const;
    static constexpr int kMaxBoothNameLength = 64;
    // Printable text, 1 to 64 characters, with no space at either end.
    static bool isValidBoothName(const QString &name);

    // Reads deployment.json and the certificate it names. Synchronous: it runs before
    // the window exists. Problems are collected, never thrown.
    void loadFile();
    // Sets the given settings in deployment.json and keeps everything else it holds (a
    // file that is not a JSON object is started anew). Written whole, in one step.
    // Throws std::runtime_error with a Spanish message when the file cannot be written.
    static void updateFile(const std::optional<QString> &trustedCertificateFile,
                           std::optional<VideoEngine::Kind> videoEngine,
                           const std::optional<QString> &boothName = std::nullopt);
    // Reads and checks the two keys from the credential store.
    QCoro::Task<void> loadKeys();
    // Returns once the keys of this run have been read (or reading them failed), at once
    // when that has happened already.
    QCoro::Task<void> keysLoaded();
    // Takes the two keys as handed over from elsewhere than the credential store, checked
    // as those read from it are; a key that breaks the rules is a problem, as there.
    void useKeys(const QString &apiKey, const QString &loginKey);
    // The keys that a systemd unit hands over (LoadCredential=api-key:..., login-key:...),
    // in $CREDENTIALS_DIRECTORY: for a kiosk whose session has no unlocked keyring. False
    // when the unit hands over neither; the credential store is then where they are.
    bool useSystemdCredentials();

    // Spanish lines, one per problem, each naming what is missing and how to provide
    // it; never a value. Empty means the installation is complete.
    QStringList problems() const { return m_fileProblems + m_keyProblems; }

private:
    QString m_apiKey;
    QString m_loginKey;
    QString m_trustedCertificateFile;
    std::optional<QSslCertificate> m_trustedCertificate;
    Values m_values;
    QStringList m_fileProblems;
    QStringList m_keyProblems;
    std::shared_ptr<Completion> m_keysLoaded;
    // False once these settings are gone: a read of the store that ends later stops there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
