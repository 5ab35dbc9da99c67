// GLib headers first: Qt defines "signals" as a macro, which GLib uses as a name.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "gstreamer_session.h"

#include "models/stream_url.h"

#include <algorithm>

namespace {

constexpr int kDefaultLatencyMs = 2000; // rtspsrc's own default
std::atomic_int g_starts{0};

// Every session of the process. Only the UI thread joins and leaves.
std::vector<std::shared_ptr<GStreamerSession>> &sessions()
{
    static std::vector<std::shared_ptr<GStreamerSession>> all;
    return all;
}

// Keeps a decoded sample mapped for as long as a QImage shows it: the picture reaches every
// player's screen without being copied.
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

GStreamerSession::GStreamerSession(Key key)
    : m_key(std::move(key))
    , m_frameInfo(std::make_unique<GstVideoInfo>())
{
}

void GStreamerSession::CapsUnref::operator()(GstCaps *caps) const
{
    gst_caps_unref(caps);
}

GStreamerSession::~GStreamerSession()
{
    stopStream();
}

int GStreamerSession::count()
{
    return int(sessions().size());
}

int GStreamerSession::starts()
{
    return g_starts;
}

std::shared_ptr<GStreamerSession> GStreamerSession::join(const Key &key, Subscriber *subscriber)
{
    auto &all = sessions();
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto &s) { return s->m_key == key; });
    if (found != all.end()) {
        std::shared_ptr<GStreamerSession> session = *found;
        session->attach(subscriber);
        if (session->m_failed)
            session->play();
        return session;
    }
    std::shared_ptr<GStreamerSession> session(new GStreamerSession(key));
    all.push_back(session);
    session->attach(subscriber);
    session->start();
    return session;
}

void GStreamerSession::attach(Subscriber *subscriber)
{
    QImage latest;
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.push_back(subscriber);
        latest = m_latest;
    }
    // A player joining a stream that plays has its picture at once, not a frame later.
    if (!latest.isNull() && !m_failed)
        subscriber->sessionPicture(latest);
}

void GStreamerSession::leave(Subscriber *subscriber)
{
    bool empty = false;
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber), m_subscribers.end());
        empty = m_subscribers.empty();
    }
    if (!empty)
        return;
    auto &all = sessions();
    const auto found = std::find_if(all.begin(), all.end(), [this](const auto &s) { return s.get() == this; });
    if (found == all.end())
        return;
    const std::shared_ptr<GStreamerSession> keep = *found; // `this` lives to the end of this call
    all.erase(found);
    stopStream();
}

void GStreamerSession::start()
{
    ++g_starts;
    m_failed = false;
    const QByteArray description =
        QByteArrayLiteral("rtspsrc name=source ! decodebin ! videoscale ! videoconvert ! video/x-raw,format=BGRx,width=")
        + QByteArray::number(m_key.size.width()) + ",height=" + QByteArray::number(m_key.size.height())
        + ",pixel-aspect-ratio=1/1 ! appsink name=frames max-buffers=1 drop=true sync=false";
    GError *error = nullptr;
    m_pipeline = gst_parse_launch(description.constData(), &error);
    if (!m_pipeline) {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
        g_clear_error(&error);
        m_failed = true;
        std::lock_guard lock(m_mutex);
        for (Subscriber *subscriber : m_subscribers)
            subscriber->sessionFailed(text, CameraEngineSink::Cause::Unknown);
        return;
    }
    g_clear_error(&error);

    GstElement *source = gst_bin_get_by_name(GST_BIN(m_pipeline), "source");
    // The URL is set as a property, never spliced into the description.
    g_object_set(source, "location", m_key.url.toUtf8().constData(), "latency",
                 guint(m_key.options.networkCachingMs.value_or(kDefaultLatencyMs)), nullptr);
    if (m_key.options.rtspOverTcp)
        gst_util_set_object_arg(G_OBJECT(source), "protocols", "tcp");
    g_signal_connect(source, "select-stream", G_CALLBACK(onSelectStream), this);
    gst_object_unref(source);

    GstElement *appsink = gst_bin_get_by_name(GST_BIN(m_pipeline), "frames");
    // Callbacks rather than GObject signals: no signal emission for every picture.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *sink, gpointer self) {
        return GstFlowReturn(onNewSample(GST_ELEMENT(sink), self));
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
    gst_object_unref(appsink);
    m_frameCaps.reset();

    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(onBusMessage), this, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

void GStreamerSession::stopStream()
{
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins the streaming threads
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    std::lock_guard lock(m_mutex);
    m_latest = QImage();
}

void GStreamerSession::play()
{
    // Only a stream that failed or ended starts over: the second of two players asking
    // finds it starting already.
    if (!m_failed.exchange(false))
        return;
    // A pipeline that failed is made anew: rtspsrc set back to PLAYING does not always find
    // a camera that came back.
    stopStream();
    start();
}

int GStreamerSession::onSelectStream(GstElement *, unsigned int, void *caps, void *self)
{
    auto *session = static_cast<GStreamerSession *>(self);
    if (!session->m_key.options.noAudio)
        return TRUE;
    const GstStructure *structure = gst_caps_get_structure(static_cast<GstCaps *>(caps), 0);
    const gchar *media = structure ? gst_structure_get_string(structure, "media") : nullptr;
    return media && g_str_equal(media, "video");
}

int GStreamerSession::onNewSample(GstElement *appsink, void *self)
{
    auto *session = static_cast<GStreamerSession *>(self);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return GST_FLOW_OK;
    // The caps stay the same from one picture to the next: they are read again only when
    // they change.
    GstCaps *caps = gst_sample_get_caps(sample);
    if (!caps) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    if (caps != session->m_frameCaps.get()
        && (!session->m_frameCaps || !gst_caps_is_equal(caps, session->m_frameCaps.get()))) {
        if (!gst_video_info_from_caps(session->m_frameInfo.get(), caps)) {
            session->m_frameCaps.reset();
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        session->m_frameCaps.reset(gst_caps_ref(caps));
    }
    auto *mapped = new MappedSample{sample, {}};
    if (!gst_video_frame_map(&mapped->frame, session->m_frameInfo.get(), gst_sample_get_buffer(sample), GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete mapped;
        return GST_FLOW_OK;
    }
    const QImage picture(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                         GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
                         GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32, releaseSample, mapped);
    std::lock_guard lock(session->m_mutex);
    session->m_latest = picture;
    for (Subscriber *subscriber : session->m_subscribers)
        subscriber->sessionPicture(picture);
    return GST_FLOW_OK;
}

int GStreamerSession::onBusMessage(GstBus *, GstMessage *message, void *self)
{
    auto *session = static_cast<GStreamerSession *>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        if (!session->m_failed.exchange(true)) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = withoutUserInfo(error ? QString::fromUtf8(error->message) : QString());
            // rtspsrc tells a 401 after its answer to the challenge by this code alone.
            const auto cause = g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED)
                ? CameraEngineSink::Cause::Refused
                : CameraEngineSink::Cause::Other;
            g_clear_error(&error);
            std::lock_guard lock(session->m_mutex);
            session->m_latest = QImage();
            for (Subscriber *subscriber : session->m_subscribers)
                subscriber->sessionFailed(text, cause);
        }
        break;
    case GST_MESSAGE_EOS:
        if (!session->m_failed.exchange(true)) {
            std::lock_guard lock(session->m_mutex);
            session->m_latest = QImage();
            for (Subscriber *subscriber : session->m_subscribers)
                subscriber->sessionEnded();
        }
        break;
    default:
        break;
    }
    // Handled here; the message then waits on the bus, which goes with the pipeline. Dropping
    // them here instead kept every failed pipeline alive with its bus and sockets: a camera
    // away for the night ran the program out of descriptors. The few messages of a stream
    // that plays are its state changes, so the queue stays short.
    return GST_BUS_PASS;
}
