#pragma once

#include "camera/video_engine.h"

#include <QCoroTask>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Completion;

// Settings fixed per installation. The two keys are secrets and live in the credential
// store (written by residencial-salida-provision); the file deployment.json beside
// config.json holds only what is not secret.
class DeploymentSettings
{
public:
    static constexpr int kApiKeyLength = 66;
    static constexpr int kLoginKeyLength = 100;

    static DeploymentSettings &instance();

    static QString filePath(); // deployment.json in the working directory
    static QString apiKeyEntry();
    static QString loginKeyEntry();
    // Printable ASCII 33..126, exactly `length` characters.
    static bool isValidKey(const QString &key, int length);

    const QString &apiKey() const { return m_apiKey; }
    const QString &loginKey() const { return m_loginKey; }
    const QString &trustedCertificateFile() const { return m_trustedCertificateFile; }
    const std::optional<QSslCertificate> &trustedCertificate() const { return m_trustedCertificate; }
    // The engine forced by the installation; none: chosen by probing.
    std::optional<VideoEngine::Kind> videoEngine() const { return m_videoEngine; }

    // Reads deployment.json and the certificate it names. Synchronous: it runs before
    // the window exists. Problems are collected, never thrown.
    void loadFile();
    // Sets the given settings in deployment.json and keeps everything else it holds (a
    // file that is not a JSON object is started anew). Written whole, in one step.
    // Throws std::runtime_error with a Spanish message when the file cannot be written.
    static void updateFile(const std::optional<QString> &trustedCertificateFile,
                           std::optional<VideoEngine::Kind> videoEngine);
    // Reads and checks the two keys from the credential store.
    QCoro::Task<void> loadKeys();
    // Returns once the keys of this run have been read (or reading them failed), at once
    // when that has happened already.
    QCoro::Task<void> keysLoaded();

    // Spanish lines, one per problem, each naming what is missing and how to provide
    // it; never a value. Empty means the installation is complete.
    QStringList problems() const { return m_fileProblems + m_keyProblems; }

    void setForTesting(const QString &apiKey, const QString &loginKey);

private:
    DeploymentSettings() = default;

    QString m_apiKey;
    QString m_loginKey;
    QString m_trustedCertificateFile;
    std::optional<QSslCertificate> m_trustedCertificate;
    std::optional<VideoEngine::Kind> m_videoEngine;
    QStringList m_fileProblems;
    QStringList m_keyProblems;
    std::shared_ptr<Completion> m_keysLoaded;
};
