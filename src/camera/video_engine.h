#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The process-wide video playback engine, set up once before any player exists.
namespace VideoEngine {

enum class Kind { LibVlc, GStreamer, None };

// The engine the installation forces, if any; read when the probe starts.
void setForced(std::optional<Kind> forced);
// Starts the one probe of the process (loading the engines takes a good part of a second,
// so the program starts it once its first page is up). Logs one line naming the engine.
void initialise();
// The chosen engine; waits for the probe when it is still running.
Kind kind();
QString name(Kind kind);

// The names by which an installation forces an engine: "vlc" and "gstreamer".
QStringList settingNames();
std::optional<Kind> fromSettingName(const QString &name);
QString settingName(Kind kind);

} // namespace VideoEngine
