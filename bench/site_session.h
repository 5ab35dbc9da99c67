#pragma once

// The application's services pointed at a simulated site, and its sign-in as the sign-in
// page would do it: for benchmarks that talk to the site through ClientRequest (the live
// one).

#include "app/services.h"
#include "bench_support.h"

#include <QSslCertificate>

namespace Bench {

// The site's keys, port and certificate, and the rest as given.
inline Services::Options siteServices(const SimulatedSite &sim, Services::Options options = {})
{
    options.serverPort = sim.number("apiPort");
    options.installation = Services::Installation{sim.text("apiKey"), sim.text("loginKey"),
                                                  QSslCertificate::fromPath(sim.path("site-cert.pem")).value(0)};
    return options;
}

inline bool signIn(const SimulatedSite &sim)
{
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
