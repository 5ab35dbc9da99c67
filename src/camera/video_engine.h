#pragma once

#include "config/video_engine_kind.h"

#include <QObject>

#include <functional>
#include <optional>

// The process-wide video playback engine, chosen once by a probe that loads the engines'
// plugins on a thread of its own (it takes a good part of a second).
namespace VideoEngine {

// The engine the installation forces, if any; read when the probe starts.
void setForced(std::optional<Kind> forced);
// Starts the one probe of the process (the program starts it once its first page is up).
// Logs one line naming the engine and, for GStreamer, its H.264 decoder.
void initialise();
// The chosen engine once the probe has ended; none while it runs or before it started.
std::optional<Kind> chosen();
// Runs `then` on the UI thread with the chosen engine: at once when the probe has ended,
// otherwise when it ends (starting it if nobody has). Never blocks; nothing runs once
// `context` is gone.
void whenChosen(QObject *context, std::function<void(Kind)> then);

} // namespace VideoEngine
