// GLib headers first: Qt defines "signals" as a macro, which GLib uses as a name.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "gstreamer_engine.h"

#include "frame_buffer.h"
#include "stream_url.h"

#include <QtGlobal>


namespace {

// Engine log lines can carry the stream URL with the camera's credentials: they pass
// through here, without the user-info, and only errors unless GST_DEBUG asks for more.
void logWithoutCredentials(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint,
                           GObject *, GstDebugMessage *message, gpointer)
{
    if (level > gst_debug_category_get_threshold(category))
        return;
    const QString text = withoutUserInfo(QString::fromUtf8(gst_debug_message_get(message)));
    qWarning("GStreamer: %s", qUtf8Printable(text));
}

} // namespace

bool GStreamerEngine::initialise()
{
    static const bool ready = [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_clear_error(&error);
            return false;
        }
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(logWithoutCredentials, nullptr, nullptr);
        if (qEnvironmentVariableIsEmpty("GST_DEBUG"))
            gst_debug_set_default_threshold(GST_LEVEL_ERROR);
        return gst_element_factory_find("rtspsrc") != nullptr;
    }();
    return ready;
}

GStreamerEngine::GStreamerEngine(const PlayerOptions &options, QSize videoSize, CameraEngineSink *sink,
                                 FrameBuffer *frames)
    : m_sink(sink)
    , m_frames(frames)
    , m_size(videoSize.isValid() ? videoSize : QSize(640, 480))
    , m_tcpOnly(options.rtspOverTcp)
    , m_noAudio(options.noAudio)
    , m_latencyMs(options.networkCachingMs.value_or(kDefaultLatencyMs))
{
    initialise();
}

GStreamerEngine::~GStreamerEngine()
{
    GStreamerEngine::stop();
}

void GStreamerEngine::stop()
{
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins the streaming threads
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
}

void GStreamerEngine::open(const QString &url)
{
    stop();
    m_url = url;
    m_reportedPlaying = false;
    m_failed = false;
    m_sink->engineState(CameraEngineSink::State::Opening);

    const QByteArray description =
        QByteArrayLiteral("rtspsrc name=source ! decodebin ! videoscale ! videoconvert ! video/x-raw,format=BGRx,width=")
        + QByteArray::number(m_size.width()) + ",height=" + QByteArray::number(m_size.height())
        + ",pixel-aspect-ratio=1/1 ! appsink name=frames max-buffers=1 drop=true sync=false";
    GError *error = nullptr;
    m_pipeline = gst_parse_launch(description.constData(), &error);
    if (!m_pipeline) {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
        g_clear_error(&error);
        m_sink->engineError(text);
        m_sink->engineState(CameraEngineSink::State::Stopped);
        return;
    }
    g_clear_error(&error);

    GstElement *source = gst_bin_get_by_name(GST_BIN(m_pipeline), "source");
    // The URL is set as a property, never spliced into the description.
    g_object_set(source, "location", url.toUtf8().constData(), "latency", guint(m_latencyMs), nullptr);
    if (m_tcpOnly)
        gst_util_set_object_arg(G_OBJECT(source), "protocols", "tcp");
    g_signal_connect(source, "select-stream", G_CALLBACK(onSelectStream), this);
    gst_object_unref(source);

    GstElement *appsink = gst_bin_get_by_name(GST_BIN(m_pipeline), "frames");
    g_object_set(appsink, "emit-signals", TRUE, nullptr);
    g_signal_connect(appsink, "new-sample", G_CALLBACK(onNewSample), this);
    gst_object_unref(appsink);

    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(onBusMessage), this, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

void GStreamerEngine::play()
{
    if (!m_pipeline) {
        if (!m_url.isEmpty())
            open(m_url);
        return;
    }
    if (m_failed) {
        // A pipeline that failed starts its connection over from the beginning.
        m_failed = false;
        m_reportedPlaying = false;
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    }
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

int GStreamerEngine::onSelectStream(GstElement *, unsigned int, void *caps, void *self)
{
    auto *engine = static_cast<GStreamerEngine *>(self);
    if (!engine->m_noAudio)
        return TRUE;
    const GstStructure *structure = gst_caps_get_structure(static_cast<GstCaps *>(caps), 0);
    const gchar *media = structure ? gst_structure_get_string(structure, "media") : nullptr;
    return media && g_str_equal(media, "video");
}

namespace {
// Keeps a decoded sample mapped for as long as a QImage shows it: the picture reaches the
// screen without being copied.
struct MappedSample
{
    GstSample *sample;
    GstVideoFrame frame;
};

void releaseSample(void *data)
{
    auto *mapped = static_cast<MappedSample *>(data);
    gst_video_frame_unmap(&mapped->frame);
    gst_sample_unref(mapped->sample);
    delete mapped;
}
} // namespace

int GStreamerEngine::onNewSample(GstElement *appsink, void *self)
{
    auto *engine = static_cast<GStreamerEngine *>(self);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    auto *mapped = new MappedSample{sample, {}};
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || !gst_video_frame_map(&mapped->frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete mapped;
        return GST_FLOW_OK;
    }
    QImage picture(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                   GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
                   GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32, releaseSample, mapped);
    if (!engine->m_reportedPlaying.exchange(true))
        engine->m_sink->engineState(CameraEngineSink::State::Playing);
    if (engine->m_frames->publish(std::move(picture)))
        engine->m_sink->engineFrame();
    return GST_FLOW_OK;
}

int GStreamerEngine::onBusMessage(GstBus *, GstMessage *message, void *self)
{
    auto *engine = static_cast<GStreamerEngine *>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        if (!engine->m_failed.exchange(true)) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = withoutUserInfo(error ? QString::fromUtf8(error->message) : QString());
            g_clear_error(&error);
            engine->m_sink->engineError(text);
            engine->m_reportedPlaying = false;
            engine->m_sink->engineState(CameraEngineSink::State::Stopped);
        }
        break;
    case GST_MESSAGE_EOS:
        engine->m_sink->engineState(CameraEngineSink::State::EndReached);
        engine->m_failed = true;
        engine->m_reportedPlaying = false;
        engine->m_sink->engineState(CameraEngineSink::State::Stopped);
        break;
    default:
        break;
    }
    // Nothing reads the bus later: every message is handled here and dropped.
    return GST_BUS_DROP;
}
