#pragma once

#include <QString>

// The process-wide video playback engine, set up once before any player exists.
namespace VideoEngine {

enum class Kind { LibVlc, GStreamer, None };

// Starts the one probe of the process; `forced` ("vlc", "gstreamer") overrides the
// choice. Logs one line naming the engine.
void initialise(const QString &forced = {});
// The chosen engine; waits for the probe when it is still running.
Kind kind();
QString name(Kind kind);

} // namespace VideoEngine
