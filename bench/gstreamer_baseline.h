#pragma once

// gst headers first: GLib uses "signals" as a name, Qt defines it as a macro.
#include <gst/gst.h>

#include "camera/camera_player.h"
#include "camera/gstreamer_engine.h"
#include "camera/player_registry.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <memory>
#include <vector>

namespace Bench {

// Players on GStreamer, whatever engine the machine would choose (for the services).
inline PlayerRegistry::EngineFactory gstreamerEngines()
{
    GStreamerEngine::initialise();
    return [](const PlayerOptions &options, QSize size, CameraEngineSink *sink, FrameBuffer *frames) {
        return std::make_unique<GStreamerEngine>(options, size, sink, frames);
    };
}

// The baseline of the camera figures: the CPU seconds, over `ms`, of three bare GStreamer
// pipelines decoding the stream to 500 x 500, with nothing of ours around them.
inline double barePipelinesCpu(const QString &url, int ms)
{
    std::vector<GstElement *> pipelines;
    for (int i = 0; i < 3; ++i) {
        GstElement *p = gst_parse_launch(
            "rtspsrc name=source protocols=tcp latency=1000 ! decodebin ! videoconvert ! videoscale ! "
            "video/x-raw,format=BGRx,width=500,height=500,pixel-aspect-ratio=1/1 ! appsink max-buffers=1 drop=true sync=false",
            nullptr);
        GstElement *source = gst_bin_get_by_name(GST_BIN(p), "source");
        g_object_set(source, "location", url.toUtf8().constData(), nullptr);
        gst_object_unref(source);
        gst_element_set_state(p, GST_STATE_PLAYING);
        pipelines.push_back(p);
    }
    spin(3000); // connected and decoding
    const double start = cpuSeconds();
    spin(ms);
    const double used = cpuSeconds() - start;
    for (GstElement *p : pipelines) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
    return used;
}

// The baseline's side of a side-by-side measurement: this same program, started with
// "--bare-pipelines", runs three bare pipelines until it is killed. The URL carries the
// camera's password: it goes through a pipe, not the command line.
class BarePipelinesProcess
{
public:
    static constexpr const char *kArgument = "--bare-pipelines";

    // In main(), before anything else: true when this process is the baseline's side, and
    // then it has run until killed.
    static bool runIfAsked(int argc, char *argv[])
    {
        if (argc < 2 || qstrcmp(argv[1], kArgument) != 0)
            return false;
        qputenv("GST_DEBUG", "0");
        gst_init(nullptr, nullptr);
        char line[4096] = {};
        if (std::fgets(line, sizeof line, stdin))
            barePipelinesCpu(QString::fromUtf8(line).trimmed(), 120000);
        return true;
    }

    explicit BarePipelinesProcess(const QString &url)
    {
        m_process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kArgument)});
        if (!m_process.waitForStarted(10000))
            return;
        m_process.write(url.toUtf8() + '\n');
        m_process.closeWriteChannel();
    }
    ~BarePipelinesProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    double cpuSeconds() const { return processCpuSeconds(m_process.processId()); }

private:
    QProcess m_process;
};

} // namespace Bench
