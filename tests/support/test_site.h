#pragma once

// For tests that link the simulated site (site_sim).

#include "net/my_http_overrides.h"
#include "config/preferences.h"
#include "site_server.h"
#include "test_services.h"
#include "test_support.h"

#include <memory>

// The simulated site server on a free loopback port, its certificate trusted (its keys and
// port go into the services: siteServices()). Null if it cannot start.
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
    MyHttpOverrides::install(std::make_shared<MyHttpOverrides>(cert.certificate));
    return site;
}

// Services that talk to the simulated site: its keys, its port, and the rest as given.
inline TestServices::Options siteServices(const SiteServer &site, TestServices::Options options = {})
{
    options.keys = TestServices::Keys{site.settings().apiKey, site.settings().loginKey};
    options.serverPort = site.port();
    return options;
}
