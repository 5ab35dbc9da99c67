/*
 * Builds the services from one set of options, then applies a handed-over installation's keys and
 * certificate before the shared objects are registered.
 */
#include "services.h"

namespace {

// The result must not be null: the constructor dereferences it for m_clockLive as soon as m_clock
// is set.
std::shared_ptr<Clock> orMachineClock(std::shared_ptr<Clock> clock)
{
    return clock ? std::move(clock) : std::make_shared<Clock>();
}

} // namespace

Services::Services()
    : Services(Options{})
{
}

Services::Services(Options options)
    : m_installationGiven(options.installation.has_value())
    , m_clock(orMachineClock(std::move(options.clock)))
    , m_clockLive(*m_clock)
    , m_preferences(options.serverPort)
    , m_client(options.limits)
    , m_players(std::move(options.engines))
    , m_pictures(options.pictures)
    , m_exit(std::move(options.exit))
    , m_journal(options.journalPath)
{
    if (const auto &given = options.installation) {
        m_deployment->useKeys(given->apiKey, given->loginKey);
        m_http->setTrustedCertificate(given->trustedCertificate);
    }
    m_shared->registerAll();
}

Services::~Services() = default;
