#pragma once

#include <QString>

// The camera's RTSP URL. The user name and password are percent-encoded, so that a
// password holding "@", ":" or "/" reaches the camera instead of changing the host.
QString cameraStreamUrl(const QString &username, const QString &password, const QString &ip, const QString &port);

// The text with the user-info of every URL in it removed: for engine logs and errors.
QString withoutUserInfo(const QString &text);
