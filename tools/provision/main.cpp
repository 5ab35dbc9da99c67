// Registers the installation's two keys in the credential store, and optionally writes
// deployment.json naming the site server's certificate. The keys are read from standard
// input (first line: API key, second line: login key) and never echoed.

#include "config/credential_store.h"
#include "config/deployment_settings.h"
#include "util/replace_file.h"
#include "util/version.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// The prompt goes to stderr and only when a person is typing, so piped input gets no prompt and
// stdout holds just results. At end of input the line comes back empty and is left for the key
// check to judge.
QString readLine(QTextStream &in, const char *prompt)
{
    if (Terminal::inputIsTerminal()) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    QString line = in.readLine();
    // With echo off the user's Enter does not move the cursor, so the line break is written here.
    if (Terminal::inputIsTerminal())
        std::fputs("\n", stderr);
    // A carriage return left at the end would count as a character of the key and make its length
    // one too many.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// The exit statuses, as --help lists them.
enum Status {
    Done = 0,
    BadCommandLine = 1, // also Qt's own, for an unknown option
    BadInput = 2,       // a key, the certificate, the engine or the booth's name is not valid
    StoreFailed = 3,    // the credential store could not take the keys
    FileFailed = 4,     // deployment.json or the certificate could not be written
};

// Returning the status lets a caller report and leave in one statement, as main() does with return
// fail(...).
int fail(const QString &message, Status status)
{
    QTextStream(stderr) << "residencial-salida-provision: " << message << Qt::endl;
    return status;
}

void said(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

// Only what was asked for changes: a certificate given alone keeps the engine and the
// booth's name, and so on.
QCoro::Task<void> provision(QString apiKey, QString loginKey, bool writeKeys, std::optional<QString> certificateFile,
                            std::optional<VideoEngine::Kind> videoEngine, std::optional<QString> boothName)
{
    // The parameters above are taken by value because the coroutine can be suspended at a co_await
    // after its caller has returned; references would then dangle. The outcome leaves through
    // status and exit(), not through the task.
    int status = Done;
    try {
        if (writeKeys) {
            try {
                // The keys go first: if the store refuses one, the exception skips the update of
                // deployment.json below.
                co_await CredentialStore::write(DeploymentSettings::apiKeyEntry(), apiKey);
                co_await CredentialStore::write(DeploymentSettings::loginKeyEntry(), loginKey);
            } catch (const CredentialStore::Error &error) {
                // The pair carries the exit status along with the message to the outer handler, so
                // each stage picks its own status while reporting stays in one place.
                throw std::pair<Status, QString>(StoreFailed, QString::fromUtf8(error.what()));
            }
            said(QStringLiteral("Claves guardadas en el almacén de credenciales (entradas %1 y %2).")
                     .arg(DeploymentSettings::apiKeyEntry(), DeploymentSettings::loginKeyEntry()));
        }
        // With none of the three given, deployment.json is not touched. An empty optional passed
        // on to updateFile() means that setting was not asked for.
        if (certificateFile || videoEngine || boothName) {
            try {
                DeploymentSettings::updateFile(certificateFile, videoEngine, boothName);
            } catch (const std::exception &error) {
                throw std::pair<Status, QString>(FileFailed, QString::fromUtf8(error.what()));
            }
            said(QStringLiteral("Escrito: %1").arg(QFileInfo(DeploymentSettings::filePath()).absoluteFilePath()));
        }
        QTextStream(stderr) << "residencial-salida-provision: instalación registrada." << Qt::endl;
    } catch (const std::pair<Status, QString> &failure) {
        status = fail(failure.second, failure.first);
    } catch (const std::exception &error) {
        // Whatever the inner handlers did not translate ends up here, so that exit() below is
        // still reached and the event loop does not run on forever.
        status = fail(QString::fromUtf8(error.what()), FileFailed);
    }
    // This ends the exec() in main() and becomes its return value. It works only once that loop is
    // running, which is why main() starts the coroutine from a timer.
    QCoreApplication::exit(status);
}

// The certificate goes beside deployment.json, which names it relative to itself: one
// given from a USB stick or /tmp must not vanish with them. Its file name in the target
// directory, or nullopt with the reason in `error`.
std::optional<QString> copyCertificate(const QString &source, QString *error)
{
    const QFileInfo from(source);
    // Only the last part of the path is kept, so /media/usb/site.pem becomes site.pem in the
    // working directory, which main() has already switched to the installation's.
    const QString name = from.fileName();
    const QString target = QDir::current().absoluteFilePath(name);
    // Canonical paths see through symbolic links and "..", so the same file reached by another
    // route is recognised and not copied onto itself. A target that does not exist yet has an
    // empty canonical path and so never matches the source, which main() has already opened.
    if (QFileInfo(target).canonicalFilePath() == from.canonicalFilePath())
        return name; // already there
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return std::nullopt;
    }
    if (!replaceFile(target, in.readAll(), error))
        return std::nullopt;
    said(QStringLiteral("Copiado: %1").arg(target));
    return name;
}

} // namespace

// The order matters: arguments, certificate, engine, booth and keys are all checked before
// anything is stored, so bad input leaves at most a newly created --dir behind. Then the
// certificate is copied, and provision() saves the rest inside the event loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("residencial-salida-provision"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RESIDENCIAL_VERSION));

    QCommandLineParser parser;
    // The lengths are filled in from the DeploymentSettings constants, so the help text follows
    // them if they change. The statuses listed here are typed by hand and must be kept in step
    // with Status.
    parser.setApplicationDescription(QStringLiteral(
        "Registra la instalación de residencial-salida en este equipo.\n\n"
        "Lee de la entrada estándar la clave de la API (%1 caracteres) y la clave de inicio de "
        "sesión (%2 caracteres), una por línea y sin eco, y las guarda en el almacén de "
        "credenciales de la sesión. Con --certificate copia el certificado del servidor del sitio "
        "al directorio de la instalación y lo anota en su deployment.json; con --video-engine "
        "anota allí el motor de vídeo, y con --booth el nombre de la caseta. Nunca escribe ni "
        "muestra una clave.\n\n"
        "El directorio de la instalación es el de trabajo del programa (donde están config.json y "
        "deployment.json): --dir DIR, o el directorio actual.\n\n"
        "Estado de salida: 0 hecho; 1 línea de órdenes no válida; 2 clave, certificado, motor o "
        "nombre de caseta no válidos; 3 el almacén de credenciales no guardó las claves; 4 no se pudo escribir "
        "deployment.json o el certificado.")
        .arg(DeploymentSettings::kApiKeyLength)
        .arg(DeploymentSettings::kLoginKeyLength));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption directory(QStringLiteral("dir"),
                                 QStringLiteral("Directorio de la instalación (por omisión, el actual)."),
                                 QStringLiteral("DIR"));
    QCommandLineOption certificate(QStringLiteral("certificate"),
                                   QStringLiteral("Certificado PEM del servidor del sitio; se copia al directorio de la "
                                                  "instalación y se anota en deployment.json."),
                                   QStringLiteral("ARCHIVO"));
    QCommandLineOption engine(QStringLiteral("video-engine"),
                              QStringLiteral("Fuerza el motor de vídeo: %1.")
                                  .arg(VideoEngine::settingNames().join(QStringLiteral(" o "))),
                              QStringLiteral("MOTOR"));
    QCommandLineOption booth(QStringLiteral("booth"),
                             QStringLiteral("Nombre de esta caseta entre las del sitio (por omisión, el del equipo); "
                                            "va en cada salida, el CSV y el informe."),
                             QStringLiteral("NOMBRE"));
    // Keys are asked for in every run without this option, even one that gives only --certificate
    // or --booth.
    QCommandLineOption noKeys(QStringLiteral("no-keys"),
                              QStringLiteral("Solo escribe deployment.json; no lee claves."));
    parser.addOptions({directory, certificate, engine, booth, noKeys});
    // For --help, --version or a command line it cannot parse, process() prints its message and
    // ends the program itself, so the code below sees only well-formed options.
    parser.process(app);

    // Paths given are taken from where the tool was started, before it moves to the
    // installation's directory.
    const QString certificateSource =
        parser.isSet(certificate) ? QFileInfo(parser.value(certificate)).absoluteFilePath() : QString();
    if (parser.isSet(directory)) {
        const QString target = parser.value(directory);
        // mkpath() also succeeds when the directory already exists. After setCurrent() relative
        // paths resolve in the installation's directory, which copyCertificate() depends on.
        if (!QDir().mkpath(target) || !QDir::setCurrent(target))
            return fail(QStringLiteral("no se puede usar el directorio %1.").arg(target), FileFailed);
    }

    if (!certificateSource.isEmpty()) {
        QFile pem(certificateSource);
        // fromData() gives an empty list when it finds no PEM certificate, so a file in another
        // format is turned away here, before the user is asked to type any key.
        if (!pem.open(QIODevice::ReadOnly) || QSslCertificate::fromData(pem.readAll(), QSsl::Pem).isEmpty())
            return fail(QStringLiteral("%1 no es un certificado PEM legible.").arg(certificateSource), BadInput);
    }
    std::optional<VideoEngine::Kind> videoEngine;
    if (parser.isSet(engine)) {
        videoEngine = VideoEngine::fromSettingName(parser.value(engine));
        if (!videoEngine)
            return fail(QStringLiteral("motor de vídeo desconocido: use %1.")
                            .arg(VideoEngine::settingNames().join(QStringLiteral(" o "))),
                        BadInput);
    }

    // This stays empty unless --booth was given, which tells "leave the name alone" apart from a
    // name that must be checked.
    std::optional<QString> boothName;
    if (parser.isSet(booth)) {
        boothName = parser.value(booth);
        if (!DeploymentSettings::isValidBoothName(*boothName))
            return fail(QStringLiteral("el nombre de la caseta debe tener de 1 a %1 caracteres visibles, sin espacios "
                                       "al principio ni al final.")
                            .arg(DeploymentSettings::kMaxBoothNameLength),
                        BadInput);
    }

    QString apiKey;
    QString loginKey;
    if (!parser.isSet(noKeys)) {
        // Both keys must come from this one stream: it reads ahead, so with piped input a second
        // stream could find the login key's line already consumed.
        QTextStream in(stdin);
        {
            // The inner block limits the guard to the two reads, so it is gone before the checks
            // below print a message or return.
            Terminal::EchoOff echoOff;
            apiKey = readLine(in, "Clave de la API: ");
            loginKey = readLine(in, "Clave de inicio de sesión: ");
        }
        using Key = DeploymentSettings::Key;
        // The API key is checked first and the first failure ends the run. The message names the
        // key and its rule but does not repeat what was typed.
        for (const auto &[key, value] : {std::pair{Key::Api, apiKey}, std::pair{Key::Login, loginKey}}) {
            if (!DeploymentSettings::isValidKey(key, value))
                return fail(QStringLiteral("la %1 debe tener exactamente %2.")
                                .arg(DeploymentSettings::keyName(key), DeploymentSettings::keyRule(key)),
                            BadInput);
        }
    }

    // What gets recorded is the bare file name from copyCertificate(), not the path the user gave;
    // without --certificate it stays empty and the recorded one is kept.
    std::optional<QString> certificateFile;
    if (!certificateSource.isEmpty()) {
        QString error;
        // Copying comes before provision(), so a failed copy ends the run with the credential
        // store and deployment.json unchanged.
        certificateFile = copyCertificate(certificateSource, &error);
        if (!certificateFile)
            return fail(QStringLiteral("no se pudo copiar el certificado al directorio de la instalación: %1").arg(error),
                        FileFailed);
    }

    const bool writeKeys = !parser.isSet(noKeys);
    // A provision() with no keys to write may finish without ever suspending, and its exit() would
    // be lost if called before exec(). The zero timer delays it until the loop runs; the lambda
    // captures copies, which the coroutine copies again into its own parameters.
    QTimer::singleShot(0, &app, [=] { provision(apiKey, loginKey, writeKeys, certificateFile, videoEngine, boothName); });
    return QCoreApplication::exec();
}
