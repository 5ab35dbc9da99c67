/*
 * Builds the camera's RTSP address from its settings, and strips user names and passwords from
 * text that contains URLs.
 */
#include "stream_url.h"

#include <QRegularExpression>
#include <QUrl>

StreamUrl cameraStreamUrl(const QString &username, const QString &password, const QString &ip, const QString &port)
{
    return StreamUrl::fromText(QStringLiteral("rtsp://") + QString::fromLatin1(QUrl::toPercentEncoding(username)) + QLatin1Char(':')
           + QString::fromLatin1(QUrl::toPercentEncoding(password)) + QLatin1Char('@') + ip + QLatin1Char(':') + port
           + QStringLiteral("/cam/realmonitor?channel=1&subtype=0&unicast=true&proto=Onvif"));
}

QString withoutUserInfo(const QString &text)
{
    // Everything between "scheme://" and the last "@" before the host part.
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s/?#]*@"));
    QString cleaned = text;
    cleaned.replace(userInfo, QStringLiteral("\\1"));
    return cleaned;
}
