#pragma once

#include "camera/camera_player.h"
#include "models/stream_url.h"
#include "rtsp_camera.h"
#include "test_support.h"

// The real RTSP test camera on 127.0.0.1 (its players: gstreamerEngines()).
class GStreamerTestCamera : public RtspCamera
{
public:
    GStreamerTestCamera(const QString &user, const QString &password)
        : RtspCamera(user, password)
        , m_user(user)
    {
    }
    // GStreamer ready to play, and the camera serving on a free port.
    bool startWithGStreamerPlayers() { return gstreamerEngines() && start(0); }

    // The camera's stream with this password, at its own port unless told another.
    StreamUrl url(const QString &password, quint16 otherPort = 0) const
    {
        return cameraStreamUrl(m_user, password, QStringLiteral("127.0.0.1"), QString::number(otherPort ? otherPort : port()));
    }

private:
    QString m_user;
};
