/*
 * Translates engine kinds to display names and to the words used in deployment.json, and those
 * words back to kinds.
 */
#include "video_engine_kind.h"

namespace {
const QLatin1String kVlcSetting("vlc");
const QLatin1String kGStreamerSetting("gstreamer");
} // namespace

namespace VideoEngine {

QString name(Kind kind)
{
    switch (kind) {
    case Kind::LibVlc:
        return QStringLiteral("libVLC");
    case Kind::GStreamer:
        return QStringLiteral("GStreamer");
    case Kind::None:
        break;
    }
    return QStringLiteral("ninguno");
}

QStringList settingNames()
{
    return {kVlcSetting, kGStreamerSetting};
}

// The match is exact and case-sensitive: "vlc" gives LibVlc, "VLC" gives no value.
std::optional<Kind> fromSettingName(const QString &name)
{
    if (name == kVlcSetting)
        return Kind::LibVlc;
    if (name == kGStreamerSetting)
        return Kind::GStreamer;
    return std::nullopt;
}

// Inverse of fromSettingName for the two real engines; None has no word and gives an empty text.
QString settingName(Kind kind)
{
    switch (kind) {
    case Kind::LibVlc:
        return kVlcSetting;
    case Kind::GStreamer:
        return kGStreamerSetting;
    case Kind::None:
        break;
    }
    return {};
}

} // namespace VideoEngine
