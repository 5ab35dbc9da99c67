/*
 * Gives tests temporary directories, certificates, keys, ports, log capture, player recording and
 * drawn pictures. A failed openssl run or an unwritable file ends the program through qFatal(),
 * while readFile(), waitForPort() and gstreamerEngines() report failure by an empty or false
 * result that the caller must check. Captured log lines sit in globals, because a message handler
 * is a plain function without an object, so only one LogCapture may exist at a time.
 */
#include "test_support.h"

#include "camera/camera_player.h"
#include "camera/gstreamer_engine.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QMutex>
#include <QProcess>
#include <QtTest>

ScopedWorkDir::ScopedWorkDir()
    : m_previous(QDir::currentPath())
{
    // A failed check returns from the constructor here, leaving the current directory as it was.
    QVERIFY2(m_dir.isValid(), "no temporary directory");
    QDir::setCurrent(m_dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    // Runs before m_dir is destroyed, so the process has left the directory by the time it is
    // removed.
    QDir::setCurrent(m_previous);
}

TestCertificate makeCertificate(const QString &dir, const QString &name)
{
    TestCertificate result;
    result.certificatePath = QDir(dir).filePath(name + QStringLiteral("-cert.pem"));
    result.keyPath = QDir(dir).filePath(name + QStringLiteral("-key.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted, so it loads below without a passphrase; the
    // subjectAltName lets clients that connect by address match the certificate.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), result.keyPath, QStringLiteral("-out"),
                   result.certificatePath});
    // Also false when openssl could not be started at all.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        qFatal("openssl failed: %s", openssl.readAll().constData());
    result.certificate = QSslCertificate::fromPath(result.certificatePath).value(0);
    result.key = QSslKey(readFile(result.keyPath), QSsl::Rsa, QSsl::Pem);
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

QString buildDir()
{
    return qEnvironmentVariable("RESIDENCIAL_BUILD_DIR");
}

QString testKey(QChar first, int length)
{
    // The remainder keeps each added character between 33 and 126, so never a space. With 'K' (75)
    // the first is 33 + (7 + 75) % 94 = 115, 's'. As 7 and 94 share no factor, 94 steps pass
    // before the sequence repeats.
    QString key;
    key.reserve(length);
    key.append(first);
    // Cycle through the whole printable range so that validation sees every kind of character.
    for (int i = 1; i < length; ++i)
        key.append(QChar(33 + (i * 7 + first.unicode()) % 94));
    return key;
}

namespace {
QMutex g_logMutex;
QStringList g_logLines;
QtMessageHandler g_forward = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines << message;
    }
    // Passed on outside the lock, so a slow handler does not hold up other threads that log.
    if (g_forward)
        g_forward(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_logLines.clear();
    m_previous = qInstallMessageHandler(capture);
    g_forward = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_logLines;
}

int openDescriptors()
{
    // System is needed to count sockets, pipes and devices. Listing opens a descriptor of its own,
    // so compare two counts rather than trust one.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no loopback port");
    // The probe stops listening on return, which frees the port for the caller but does not
    // reserve it.
    return probe.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The time is checked only between tries, so the wait can run over by about one try and its
    // pause.
    while (clock.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

PlayerRecorder::PlayerRecorder(CameraPlayer &player)
{
    // The connection lasts as long as the player, not the recorder, so the recorder must stay
    // alive and in place while the player can still emit.
    QObject::connect(&player, &CameraPlayer::playbackStateChanged, &player,
                     [this](bool playing) { events << (playing ? "playing" : "not playing"); });
    QObject::connect(&player, &CameraPlayer::errorOccurred, &player, [this](const QString &) { events << "error"; });
}

PlayerRegistry::EngineFactory gstreamerEngines()
{
    if (!GStreamerEngine::initialise())
        return {};
    return [](const PlayerOptions &options, QSize size, CameraEngineSink *sink, FrameBuffer *frames) {
        return std::make_unique<GStreamerEngine>(options, size, sink, frames);
    };
}

QImage gateWithPlate(const QString &plateText, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(120, 140, 170));
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() / 2), QColor(80, 80, 80));
    const QRect car(size.width() / 4, size.height() * 2 / 5, size.width() / 2, size.height() / 2);
    painter.setBrush(QColor(140, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(car, 20, 20);
    if (!plateText.isEmpty()) {
        const int w = size.width() / 4;
        // At 640x480 the car is 320x240 at (160, 192), and the plate comes out 160x72 at (239,
        // 351), inside the car's lower part.
        const QRect plate(car.center().x() - w / 2, car.bottom() - car.height() / 3, w, w * 9 / 20);
        painter.setBrush(QColor(240, 240, 235));
        painter.setPen(QPen(QColor(20, 20, 20), 2));
        painter.drawRect(plate);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setBold(true);
        // Shrinks the text until it takes less than 85% of the plate's width: from 36 pixels down,
        // under 136 wide, at 640x480. If nothing fits, 9 pixels remains.
        for (int px = plate.height() / 2; px > 8; --px) {
            font.setPixelSize(px);
            if (QFontMetrics(font).horizontalAdvance(plateText) < plate.width() * 85 / 100)
                break;
        }
        painter.setFont(font);
        painter.drawText(plate, Qt::AlignCenter, plateText);
    }
    return picture;
}

