#pragma once

// The application's services for a benchmark, made as the program makes them and gone in
// the reverse order. Players take the engines given (GStreamer in the camera figures).

#include "camera/player_registry.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "widgets/key_handlers.h"
#include "widgets/picture_service.h"

#include <optional>

namespace Bench {

struct Services
{
    explicit Services(PlayerRegistry::EngineFactory engines = {})
        : players(std::move(engines))
    {
    }
    DeploymentSettings deployment;
    ClientRequest client;
    PlayerRegistry players;
    PictureService pictures;
    KeyHandlers keys;
    // The site server's port, known once the simulated site is up (signIn() sets it). Made
    // last, it goes first.
    std::optional<Preferences> preferences;
};

} // namespace Bench
