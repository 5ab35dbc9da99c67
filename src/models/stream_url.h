#pragma once

#include <QString>

// A URL that a camera player opens. Made by cameraStreamUrl() from the camera's settings,
// or taken whole from elsewhere with fromText(); a bare text cannot be opened by mistake.
class StreamUrl
{
public:
    static StreamUrl fromText(QString url) { return StreamUrl(std::move(url)); }
    const QString &text() const { return m_text; }
    bool operator==(const StreamUrl &) const = default;

private:
    explicit StreamUrl(QString url)
        : m_text(std::move(url))
    {
    }
    QString m_text;
};

// The camera's RTSP URL. The user name and password are percent-encoded, so that a
// password holding "@", ":" or "/" reaches the camera instead of changing the host.
StreamUrl cameraStreamUrl(const QString &username, const QString &password, const QString &ip, const QString &port);

// The text with the user-info of every URL in it removed: for engine logs and errors.
QString withoutUserInfo(const QString &text);
