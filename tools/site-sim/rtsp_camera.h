#pragma once

#include <QString>

class QTemporaryDir;

#include <functional>
#include <memory>

// The gate camera's live video: an RTSP server (GStreamer's RTSP server library) on
// 127.0.0.1 at /cam/realmonitor, H.264 of a moving test picture with a clock, behind the
// camera's user name and password (Basic and Digest). It runs a GLib loop of its own.
class RtspCamera
{
public:
    RtspCamera(QString user, QString password);
    ~RtspCamera();

    bool start(quint16 port); // 0 picks a free port
    // Drops every client and stops listening, as a camera that goes away.
    void stop();
    quint16 port() const { return m_port; }
    bool isRunning() const;
    // Stops the picture (clients stay connected and get nothing new), or lets it flow.
    void setFrozen(bool frozen);
    // Draws a car's plate into the picture (near its foot), or takes it away (empty).
    void setPlate(const QString &plate);
    // RTSP clients connected now, and the most at once since the last reset: how many
    // sessions the camera serves.
    int clients() const;
    int mostClients() const;
    void resetMostClients();
    // Told on the camera's own thread each time a client comes or goes, with the count.
    void setClientsChanged(std::function<void(int)> changed);

    static constexpr const char *kPath = "/cam/realmonitor";

    struct Loop;

private:
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    std::unique_ptr<Loop> m_loop;
    std::unique_ptr<QTemporaryDir> m_plates; // the drawn plates the overlay shows
    int m_platesDrawn = 0;
    QString m_platePath;
};
