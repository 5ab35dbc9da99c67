#pragma once

// Points the program's API client at a simulated site and signs in, as the sign-in page
// would: for benchmarks that talk to the site through ClientRequest (the live one).

#include "bench_support.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "net/my_http_overrides.h"

#include <optional>

namespace Bench {

inline bool signIn(const SimulatedSite &sim, std::optional<Preferences> &preferences)
{
    preferences.emplace(sim.number("apiPort"));
    const QSslCertificate certificate = QSslCertificate::fromPath(sim.path("site-cert.pem")).value(0);
    DeploymentSettings::instance().useKeys(sim.text("apiKey"), sim.text("loginKey"));
    MyHttpOverrides::install(std::make_shared<MyHttpOverrides>(certificate));
    ClientRequest &client = ClientRequest::instance();
    client.setCurrentServer(QStringLiteral("127.0.0.1"));
    const ApiResponse login =
        run(client.post(QStringLiteral("LgniC"), {{"L", sim.text("loginKey").toStdString()}}));
    if (login.statusCode != 200 || !login.json() || !login.json()->contains("T"))
        return false;
    client.setAuthToken(QString::fromStdString((*login.json())["T"].get<std::string>()));
    return true;
}

} // namespace Bench
