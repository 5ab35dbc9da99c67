// GLib headers first: Qt defines "signals" as a macro, which GLib uses as a name.
#include <gst/gst.h>

#include "gstreamer_engine.h"

#include "frame_buffer.h"
#include "models/stream_url.h"
#include "util/log.h"

#include <QtGlobal>

#include <cstring>


namespace {

// Engine log lines can carry the stream URL with the camera's credentials: they pass
// through here, without the user-info, and only errors unless GST_DEBUG asks for more.
void logWithoutCredentials(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint,
                           GObject *, GstDebugMessage *message, gpointer)
{
    if (level > gst_debug_category_get_threshold(category))
        return;
    const QString text = withoutUserInfo(QString::fromUtf8(gst_debug_message_get(message)));
    qCWarning(lcVideo, "GStreamer: %s", qUtf8Printable(text));
}

GstCaps *h264Caps()
{
    static GstCaps *const caps = gst_caps_from_string("video/x-h264");
    return caps;
}

bool isHardware(GstElementFactory *factory)
{
    const gchar *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Hardware");
}

// The video decoders for H.264, best ranked first.
GList *h264Decoders()
{
    GList *all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER
                                                           | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO,
                                                       GST_RANK_MARGINAL);
    GList *fit = gst_element_factory_list_filter(all, h264Caps(), GST_PAD_SINK, FALSE);
    gst_plugin_feature_list_free(all);
    return g_list_sort(fit, gst_plugin_feature_rank_compare_func);
}

// A hardware decoder (VA-API and the like, registered only where the machine has the
// device) goes before the software ones in decodebin's choice.
void preferHardwareDecoders()
{
    GList *all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER
                                                           | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO,
                                                       GST_RANK_NONE);
    GList *fit = gst_element_factory_list_filter(all, h264Caps(), GST_PAD_SINK, FALSE);
    for (GList *item = fit; item; item = item->next) {
        auto *factory = GST_ELEMENT_FACTORY(item->data);
        if (isHardware(factory))
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_PRIMARY + 100);
    }
    gst_plugin_feature_list_free(fit);
    gst_plugin_feature_list_free(all);
}

} // namespace

QString GStreamerEngine::h264Decoder(bool *hardware)
{
    if (hardware)
        *hardware = false;
    if (!initialise())
        return {};
    GList *decoders = h264Decoders();
    QString name;
    if (decoders) {
        auto *best = GST_ELEMENT_FACTORY(decoders->data);
        name = QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(best)));
        if (hardware)
            *hardware = isHardware(best);
    }
    gst_plugin_feature_list_free(decoders);
    return name;
}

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
        preferHardwareDecoders();
        GstElementFactory *rtsp = gst_element_factory_find("rtspsrc");
        if (!rtsp)
            return false;
        gst_object_unref(rtsp);
        return true;
    }();
    return ready;
}

GStreamerEngine::GStreamerEngine(const PlayerOptions &options, QSize videoSize, CameraEngineSink *sink,
                                 FrameBuffer *frames)
    : m_sink(sink)
    , m_frames(frames)
    , m_size(videoSize.isValid() ? videoSize : QSize(640, 480))
    , m_options(options)
{
    initialise();
}

GStreamerEngine::~GStreamerEngine()
{
    leave();
}

void GStreamerEngine::leave()
{
    if (!m_session)
        return;
    // After this no picture or failure of the stream reaches this player.
    m_session->leave(this);
    m_session.reset();
}

void GStreamerEngine::stop()
{
    leave();
}

void GStreamerEngine::open(const QString &url)
{
    leave();
    m_url = url;
    m_reportedPlaying = false;
    m_sink->engineState(CameraEngineSink::State::Opening);
    m_session = GStreamerSession::join({url, m_options, m_size}, this);
}

void GStreamerEngine::play()
{
    if (!m_session) {
        if (!m_url.isEmpty())
            open(m_url);
        return;
    }
    // A stream that failed starts its connection over from the beginning, once for every
    // player that shares it.
    m_session->play();
}

void GStreamerEngine::sessionPicture(const QImage &picture)
{
    if (!m_reportedPlaying.exchange(true))
        m_sink->engineState(CameraEngineSink::State::Playing);
    if (m_frames->publish(picture))
        m_sink->engineFrame();
}

void GStreamerEngine::sessionFailed(const QString &text, CameraEngineSink::Cause cause)
{
    m_sink->engineError(text, cause);
    m_reportedPlaying = false;
    m_sink->engineState(CameraEngineSink::State::Stopped);
}

void GStreamerEngine::sessionEnded()
{
    m_sink->engineState(CameraEngineSink::State::EndReached);
    m_reportedPlaying = false;
    m_sink->engineState(CameraEngineSink::State::Stopped);
}
