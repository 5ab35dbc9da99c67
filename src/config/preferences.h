#pragma once

#include "util/live_instance.h"

// Fixed settings of the program that the operator never sees. The application owns them;
// instance() is the live ones.
class Preferences : public LiveInstance<Preferences>
{
public:
    static constexpr int kServerPort = 10002;

    // The site server's HTTPS port: always 10002 in the program; tests give their
    // simulated site's, so that parallel test runs and a running demo never share a port.
    explicit Preferences(int serverPort = kServerPort)
        : m_serverPort(serverPort)
    {
    }

    int serverPort() const { return m_serverPort; }

private:
    int m_serverPort;
};
