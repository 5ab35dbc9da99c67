#pragma once

#include "camera/player_registry.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "net/my_http_overrides.h"
#include "journal/exit_journal.h"
#include "providers/plate_watch.h"
#include "providers/shared_objects.h"
#include "util/clock.h"
#include "util/live_instance.h"
#include "widgets/key_handlers.h"
#include "widgets/picture_service.h"
#include "widgets/program_exit.h"
#include "widgets/utils.h"

#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

// The application's services, all in one object: made in an order where what a later one
// uses is there first, each registered as the live one of its kind once it is whole, and
// gone in the reverse order. The program, the screen tests, the tests of the flows and the
// benchmarks all make them here, from one Options value; what differs between them is only
// what the options say.
class Services
{
public:
    // The installation's settings handed over whole, as a test or a benchmark knows them.
    struct Installation
    {
        QString apiKey;
        QString loginKey;
        std::optional<QSslCertificate> trustedCertificate; // the site server's own
    };
    struct Options
    {
        std::shared_ptr<Clock> clock = nullptr;    // none: the machine's
        int serverPort = Preferences::kServerPort; // the site server's HTTPS port
        // None: deployment.json and the credential store, read by the start.
        std::optional<Installation> installation = std::nullopt;
        ClientRequest::Limits limits = {};
        PlayerRegistry::EngineFactory engines = {}; // none: the machine's own engines
        PictureService::Options pictures = {};
        ProgramExit::Action exit = {};             // none: the process ends there and then
        QString journalPath = {};                  // none: salidas.sqlite in the working directory when it opens
    };

    Services();
    explicit Services(Options options);
    ~Services();
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    // Whether the installation was handed over (nothing to read at start).
    bool installationGiven() const { return m_installationGiven; }

    Clock &clock() { return *m_clock; }
    Preferences &preferences() { return *m_preferences; }
    DeploymentSettings &deployment() { return *m_deployment; }
    MyHttpOverrides &http() { return *m_http; }
    ClientRequest &client() { return *m_client; }
    PlayerRegistry &players() { return *m_players; }
    PictureService &pictures() { return *m_pictures; }
    KeyHandlers &keys() { return *m_keys; }
    ProgramExit &exit() { return *m_exit; }
    Utils &utils() { return *m_utils; }
    ExitJournal &journal() { return *m_journal; }
    PlateWatch &plateWatch() { return *m_plateWatch; }
    SharedObjects &shared() { return *m_shared; }
    const SharedObjects &shared() const { return *m_shared; }

private:
    bool m_installationGiven;
    std::shared_ptr<Clock> m_clock;
    Clock::Registration m_clockLive;
    Live<Preferences> m_preferences;
    Live<DeploymentSettings> m_deployment;
    Live<MyHttpOverrides> m_http;
    Live<ClientRequest> m_client;
    Live<PlayerRegistry> m_players;
    Live<PictureService> m_pictures;
    Live<KeyHandlers> m_keys;
    Live<ProgramExit> m_exit;
    Live<Utils> m_utils;
    Live<ExitJournal> m_journal;
    Live<PlateWatch> m_plateWatch;
    Live<SharedObjects> m_shared; // first to go: the exits write to the journal
};
