/*
 * Turns the booth's state into notification messages for systemd. Changes in the watched shared
 * objects, in the players or through update() start one zero-length timer; when it fires,
 * sendStatus() gathers the facts afresh, words them and sends the line only if it differs from the
 * last one sent. Until ready() has sent READY with the first status, sendStatus() holds its line
 * back, while watchdog beats already go out.
 */
#include "service_notifier.h"

#include "services.h"

#include "camera/camera_player.h"
#include "providers/camera_view_provider.h"
#include "providers/exits.h"
#include "providers/visitors_list_provider.h"
#include "util/log.h"
#include "util/log_format.h"
#include "util/service_manager.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

ServiceNotifier::ServiceNotifier(Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // With no manager nothing is connected and neither timer starts; ready() and update() make the
    // same test.
    if (!ServiceManager::listening())
        return;
    m_statusSoon.setSingleShot(true);
    // Zero fires on the next turn of the event loop, and starting a running timer only rearms it,
    // so ten changes made in one go cost one send.
    m_statusSoon.setInterval(0);
    connect(&m_statusSoon, &QTimer::timeout, this, &ServiceNotifier::sendStatus);
    const auto soon = [this] { m_statusSoon.start(); };
    SharedObjects::read<Exits>().watch(this, soon);
    SharedObjects::read<LoginProvider>().watch(this, soon);
    SharedObjects::read<VisitorsListProvider>().watch(this, soon);
    connect(&SharedObjects::read<VisitorsListProvider>(), &VisitorsListProvider::listStatusChanged, this, soon);

    if (const auto timeout = ServiceManager::watchdogTimeout()) {
        // A QTimer of this thread: it fires only while the window's own loop turns. The
        // camera's views are counted again at each beat, for a player made since.
        const auto beat = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout / 3);
        // A timeout of 30 s gives a beat every 10000 ms. The cast rounds down, so a timeout under
        // 3 ms would give 0 and fire on every turn of the loop; 1 ms is the floor.
        m_watchdog.setInterval(std::max(beat, 1ms));
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            ServiceManager::notify("WATCHDOG=1");
            if (m_ready)
                sendStatus();
        });
        m_watchdog.start();
        ServiceManager::notify("WATCHDOG=1");
        // Whole seconds for the two messages only, rounded down: 2.5 s reads as 2, and anything
        // under a second as 1.
        const qint64 seconds = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(*timeout).count());
        qCInfo(lcService, "Vigilancia de systemd: la ventana avisa cada %lld ms; sin aviso en %lld s, systemd cierra el "
                          "programa y lo vuelve a abrir.",
               qint64(m_watchdog.interval()), seconds);
        const QByteArray why =
            QStringLiteral("La ventana no respondió en %1 s: systemd cierra el programa (vigilancia) y lo vuelve a abrir.")
                .arg(seconds)
                .toUtf8();
        // The 2 in angle brackets is the prefix by which the journal takes a line as critical;
        // elsewhere the word fatal stands in its place.
        ServiceManager::sayWhyOnWatchdogAbort(LogFormat::standardErrorIsJournal()
                                                  ? "<2>residencial.service: " + why + '\n'
                                                  : "fatal residencial.service: " + why + '\n');
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [] { ServiceManager::notify("STOPPING=1"); });
}

ServiceNotifier::~ServiceNotifier() = default;

void ServiceNotifier::ready()
{
    if (!ServiceManager::listening() || m_ready)
        return;
    m_ready = true;
    const QString status = statusText(facts());
    ServiceManager::notify("READY=1\nSTATUS=" + status.toUtf8());
    // Remembered so that the next sendStatus() does not repeat what went with READY.
    m_sentStatus = status;
    qCInfo(lcService, "Avisado a systemd: programa listo (%s)", qUtf8Printable(status));
}

void ServiceNotifier::update()
{
    if (ServiceManager::listening())
        m_statusSoon.start();
}

// The installation's part is left out at zero problems; the other three are present in every known
// session state. One problem, nothing pending, offline and no video give "instalación incompleta
// (1 problema) · sin salidas pendientes · sin conexión con el servidor · cámara: sin video".
QString ServiceNotifier::statusText(const Facts &facts)
{
    QStringList parts;
    if (facts.problems > 0)
        parts << (facts.problems == 1 ? QStringLiteral("instalación incompleta (1 problema)")
                                      : QStringLiteral("instalación incompleta (%1 problemas)").arg(facts.problems));
    parts << (facts.pending == 0   ? QStringLiteral("sin salidas pendientes")
              : facts.pending == 1 ? QStringLiteral("1 salida pendiente")
                                   : QStringLiteral("%1 salidas pendientes").arg(facts.pending));
    // A failed list is told only while signed in, and the refusal code only when refused.
    switch (facts.session) {
    case LoginProvider::State::NotSignedIn:
        parts << QStringLiteral("sesión sin iniciar");
        break;
    case LoginProvider::State::SignedIn:
        parts << (facts.listFailed ? QStringLiteral("servidor conectado, lista sin actualizar")
                                   : QStringLiteral("servidor conectado"));
        break;
    case LoginProvider::State::Offline:
        parts << QStringLiteral("sin conexión con el servidor");
        break;
    case LoginProvider::State::Refused:
        parts << QStringLiteral("sesión rechazada por el servidor (código %1)").arg(facts.refusedStatus);
        break;
    }
    parts << (facts.playing == 0   ? QStringLiteral("cámara: sin video")
              : facts.playing == 1 ? QStringLiteral("cámara: 1 vista")
                                   : QStringLiteral("cámara: %1 vistas").arg(facts.playing));
    return parts.join(QStringLiteral(" · "));
}

ServiceNotifier::Facts ServiceNotifier::facts() const
{
    Facts facts;
    facts.problems = int(m_services.deployment().problems().size());
    facts.pending = SharedObjects::read<Exits>().pendingCount();
    const LoginProvider &login = SharedObjects::read<LoginProvider>();
    facts.session = login.state();
    facts.refusedStatus = login.refusedStatus();
    facts.listFailed = !SharedObjects::read<VisitorsListProvider>().listStatus().failure.isEmpty();
    // The players exist once the main screen made them; reading them here would make them.
    if (m_services.shared().isCreated<CameraViewProvider>()) {
        const CameraViewProvider &cameras = SharedObjects::read<CameraViewProvider>();
        for (const CameraPlayer *player : {cameras.player0(), cameras.player1(), cameras.player2()})
            facts.playing += player && player->isPlaying() ? 1 : 0;
    }
    return facts;
}

// Tried at every sendStatus() because the players may be made long after the constructor ran; the
// flag keeps them from being connected twice.
void ServiceNotifier::watchPlayers()
{
    if (m_playersWatched || !m_services.shared().isCreated<CameraViewProvider>())
        return;
    m_playersWatched = true;
    const CameraViewProvider &cameras = SharedObjects::read<CameraViewProvider>();
    for (CameraPlayer *player : {cameras.player0(), cameras.player1(), cameras.player2()})
        connect(player, &CameraPlayer::playbackStateChanged, this, [this] { m_statusSoon.start(); });
}

void ServiceNotifier::sendStatus()
{
    // Ahead of the ready test, so that a timer firing before READY can already connect the
    // players.
    watchPlayers();
    if (!m_ready)
        return; // the first STATUS goes with READY
    const QString status = statusText(facts());
    // After READY each watchdog beat comes here, changed or not; the comparison keeps equal lines
    // from being sent again.
    if (status == m_sentStatus)
        return;
    m_sentStatus = status;
    ServiceManager::notify("STATUS=" + status.toUtf8());
}
