#pragma once

#include "providers/login_provider.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class Services;

// What the booth tells systemd when a unit started it: READY=1 once its first page is
// shown, WATCHDOG=1 from the UI thread's own event loop at a third of the watchdog's time
// (a window that stops answering stops them, and systemd ends and restarts the program),
// and a STATUS= line the installer reads in `systemctl --user status`. Inert without a
// manager listening.
class ServiceNotifier : public QObject
{
    Q_OBJECT
public:
    explicit ServiceNotifier(Services &services, QObject *parent = nullptr);
    ~ServiceNotifier() override;

    // The first page is up: the program is usable.
    void ready();
    // Something the status tells changed that no shared object announces.
    void update();

    struct Facts
    {
        int problems = 0; // of the installation, when it is incomplete
        int pending = 0;  // exits waiting to be sent
        LoginProvider::State session = LoginProvider::State::NotSignedIn;
        int refusedStatus = 0;
        bool listFailed = false; // signed in, and the last list did not come
        int playing = 0;         // the camera's views that show video
    };
    // "2 salidas pendientes · servidor conectado · cámara: 3 vistas"
    static QString statusText(const Facts &facts);

private:
    Facts facts() const;
    void watchPlayers();
    void sendStatus();

    Services &m_services;
    QTimer m_watchdog;
    QTimer m_statusSoon; // one STATUS for changes that come together
    QString m_sentStatus;
    bool m_playersWatched = false;
    bool m_ready = false;
};
