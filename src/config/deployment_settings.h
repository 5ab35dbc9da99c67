#pragma once

#include <QCoroTask>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <optional>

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
    // "vlc", "gstreamer" or empty (choose by probing).
    const QString &videoEngine() const { return m_videoEngine; }

    // Reads deployment.json and the certificate it names. Synchronous: it runs before
    // the window exists. Problems are collected, never thrown.
    void loadFile();
    // Reads and checks the two keys from the credential store.
    QCoro::Task<void> loadKeys();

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
    QString m_videoEngine;
    QStringList m_fileProblems;
    QStringList m_keyProblems;
};
