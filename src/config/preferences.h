#pragma once

#include <QtGlobal>

// Fixed settings of the program that the operator never sees.
class Preferences
{
public:
    static Preferences &instance();

    // The site server's HTTPS port. Always 10002 in the program; only tests move it,
    // so that parallel test runs and a running demo never share a port.
    int serverPort() const { return m_serverPort; }
    void setServerPortForTesting(int port) { m_serverPort = port; }

private:
    Preferences() = default;
    int m_serverPort = 10002;
};
