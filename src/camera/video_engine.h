#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The process-wide video playback engine, set up once before any player exists.
namespace VideoEngine {

enum class Kind { LibVlc, GStreamer, None };

// Starts the one probe of the process; `forced` overrides the choice. Logs one line naming
// the engine.
void initialise(std::optional<Kind> forced = std::nullopt);
// The chosen engine; waits for the probe when it is still running.
Kind kind();
QString name(Kind kind);

// The names by which an installation forces an engine: "vlc" and "gstreamer".
QStringList settingNames();
std::optional<Kind> fromSettingName(const QString &name);
QString settingName(Kind kind);

} // namespace VideoEngine
