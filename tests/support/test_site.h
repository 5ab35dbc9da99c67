#pragma once

// For tests that link the simulated site (site_sim).

#include "app/services.h"
#include "site_server.h"
#include "test_support.h"

#include <memory>

// The simulated site server on a free loopback port, with a certificate of its own made in
// `dir` (its keys, port and certificate go into the services: siteServices()). Null if it
// cannot start.
inline std::unique_ptr<SiteServer> startTestSite(const QString &dir)
{
    const TestCertificate cert = makeCertificate(dir, QStringLiteral("site"));
    SiteSettings settings;
    settings.apiKey = testKey(QLatin1Char('K'), 66);
    settings.loginKey = testKey(QLatin1Char('L'), 100);
    settings.apiPort = 0;
    auto site = std::make_unique<SiteServer>(settings, cert.certificatePath, cert.keyPath);
    if (!site->start())
        return nullptr;
    return site;
}

// Services that talk to the simulated site: its keys, its port, its certificate trusted,
// and the rest as given.
inline Services::Options siteServices(const SiteServer &site, Services::Options options = {})
{
    options.installation = Services::Installation{site.settings().apiKey, site.settings().loginKey,
                                                  QSslCertificate::fromPath(site.certificatePath()).value(0)};
    options.serverPort = site.port();
    return options;
}
