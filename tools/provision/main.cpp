// Registers the installation's two keys in the credential store, and optionally writes
// deployment.json naming the site server's certificate. The keys are read from standard
// input (first line: API key, second line: login key) and never echoed.

#include "config/credential_store.h"
#include "config/deployment_settings.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns terminal echo off while the keys are typed, and back on at the end.
class EchoOff
{
public:
    EchoOff()
    {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            m_active = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }

private:
    termios m_saved{};
    bool m_active = false;
};

QString readLine(QTextStream &in, const char *prompt)
{
    if (isatty(STDIN_FILENO)) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    QString line = in.readLine();
    if (isatty(STDIN_FILENO))
        std::fputs("\n", stderr);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

int fail(const QString &message)
{
    QTextStream(stderr) << "residencial-salida-provision: " << message << Qt::endl;
    return 2;
}

// Only what was asked for changes: a certificate given alone keeps the engine, and an
// engine given alone keeps the certificate.
QCoro::Task<void> provision(QString apiKey, QString loginKey, bool writeKeys, std::optional<QString> certificatePath,
                            std::optional<VideoEngine::Kind> videoEngine)
{
    int status = 0;
    try {
        if (writeKeys) {
            co_await CredentialStore::write(DeploymentSettings::apiKeyEntry(), apiKey);
            co_await CredentialStore::write(DeploymentSettings::loginKeyEntry(), loginKey);
        }
        if (certificatePath || videoEngine)
            DeploymentSettings::updateFile(certificatePath, videoEngine);
        QTextStream(stderr) << "residencial-salida-provision: instalación registrada." << Qt::endl;
    } catch (const std::exception &error) {
        status = fail(QString::fromUtf8(error.what()));
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("residencial-salida-provision"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Registra la clave de la API (66 caracteres) y la clave de inicio de sesión (100 caracteres) "
        "de esta instalación en el almacén de credenciales. Lee ambas de la entrada estándar, "
        "una por línea."));
    parser.addHelpOption();
    QCommandLineOption certificate(QStringLiteral("certificate"),
                                   QStringLiteral("Certificado PEM del servidor del sitio; se anota en deployment.json."),
                                   QStringLiteral("ARCHIVO"));
    QCommandLineOption engine(QStringLiteral("video-engine"),
                              QStringLiteral("Fuerza el motor de vídeo: %1.")
                                  .arg(VideoEngine::settingNames().join(QStringLiteral(" o "))),
                              QStringLiteral("MOTOR"));
    QCommandLineOption noKeys(QStringLiteral("no-keys"),
                              QStringLiteral("Solo escribe deployment.json; no lee claves."));
    parser.addOptions({certificate, engine, noKeys});
    parser.process(app);

    std::optional<QString> certificatePath;
    if (parser.isSet(certificate)) {
        certificatePath = QFileInfo(parser.value(certificate)).absoluteFilePath();
        QFile pem(*certificatePath);
        if (!pem.open(QIODevice::ReadOnly) || QSslCertificate::fromData(pem.readAll(), QSsl::Pem).isEmpty())
            return fail(QStringLiteral("%1 no es un certificado PEM legible.").arg(*certificatePath));
    }
    std::optional<VideoEngine::Kind> videoEngine;
    if (parser.isSet(engine)) {
        videoEngine = VideoEngine::fromSettingName(parser.value(engine));
        if (!videoEngine)
            return fail(QStringLiteral("motor de vídeo desconocido: use %1.")
                            .arg(VideoEngine::settingNames().join(QStringLiteral(" o "))));
    }

    QString apiKey;
    QString loginKey;
    if (!parser.isSet(noKeys)) {
        QTextStream in(stdin);
        {
            EchoOff echoOff;
            apiKey = readLine(in, "Clave de la API: ");
            loginKey = readLine(in, "Clave de inicio de sesión: ");
        }
        if (!DeploymentSettings::isValidKey(apiKey, DeploymentSettings::kApiKeyLength))
            return fail(QStringLiteral("la clave de la API debe tener exactamente %1 caracteres ASCII imprimibles (33 a 126).")
                            .arg(DeploymentSettings::kApiKeyLength));
        if (!DeploymentSettings::isValidKey(loginKey, DeploymentSettings::kLoginKeyLength))
            return fail(QStringLiteral("la clave de inicio de sesión debe tener exactamente %1 caracteres ASCII imprimibles (33 a 126).")
                            .arg(DeploymentSettings::kLoginKeyLength));
    }

    const bool writeKeys = !parser.isSet(noKeys);
    QTimer::singleShot(0, &app, [=] { provision(apiKey, loginKey, writeKeys, certificatePath, videoEngine); });
    return QCoreApplication::exec();
}
