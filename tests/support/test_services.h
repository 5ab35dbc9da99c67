#pragma once

#include "camera/player_registry.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"

#include <QString>

#include <optional>

// The application's services as a test needs them: made in the program's order, live while
// this exists, gone in the reverse order. The one place where tests set them up.
struct TestServices
{
    struct Keys
    {
        QString apiKey;
        QString loginKey;
    };
    struct Options
    {
        std::optional<Keys> keys = std::nullopt; // none: read from the credential store when asked
        int serverPort = Preferences::kServerPort;
        ClientRequest::Limits limits = {};
        PlayerRegistry::EngineFactory engines = {}; // none: the machine's own engines
    };

    TestServices()
        : TestServices(Options{})
    {
    }
    explicit TestServices(Options options)
        : preferences(options.serverPort)
        , client(options.limits)
        , players(std::move(options.engines))
    {
        if (options.keys)
            deployment.useKeys(options.keys->apiKey, options.keys->loginKey);
    }

    Preferences preferences;
    DeploymentSettings deployment;
    ClientRequest client;
    PlayerRegistry players;
};
