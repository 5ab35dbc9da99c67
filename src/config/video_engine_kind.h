#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The video engines by name: what an installation may force in deployment.json, and what
// the log calls them. The engines themselves live with the players.
namespace VideoEngine {

enum class Kind { LibVlc, GStreamer, None };

QString name(Kind kind);

// The names by which an installation forces an engine: "vlc" and "gstreamer".
QStringList settingNames();
std::optional<Kind> fromSettingName(const QString &name);
QString settingName(Kind kind);

} // namespace VideoEngine
