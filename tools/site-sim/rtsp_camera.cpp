// GLib headers first: Qt defines "signals" as a macro, which GLib uses as a name.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "rtsp_camera.h"


#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A client's "closed" may come from the server's thread pool after the server
// itself is gone, so what it counts outlives the loop: each client holds a share.
struct ClientCount
{
    // Goes up on the server's loop and down on whichever thread closes the client, hence atomic.
    std::atomic_int clients{0};
    // The highest value of clients since the last reset.
    std::atomic_int mostClients{0};
    std::mutex changedMutex;
    std::function<void(int)> changed;

    // The lock is held during the call. Once stop() or setClientsChanged() has it, no call to the
    // former listener is still running. For the same reason a listener must not call either of
    // them: it would wait for itself.
    void tell(int now)
    {
        std::lock_guard lock(changedMutex);
        if (changed)
            changed(now);
    }
};

} // namespace

// What exists only while the camera runs; a null m_loop means stopped. GLib callbacks hold its
// plain address, so it must outlive the thread, and stop() joins the thread before letting it go.
struct RtspCamera::Loop
{
    GMainContext *context = nullptr;
    GMainLoop *loop = nullptr;
    GstRTSPServer *server = nullptr;
    // Identifies the listening source within the context, so that stop() can find and destroy it.
    guint source = 0;
    std::thread thread;
    // Guards gate, plate, frozen and plateMarkup, which the server's callbacks and the callers of
    // setFrozen() and setPlate() both use.
    std::mutex gateMutex;
    GstElement *gate = nullptr; // the valve of the media being served, when there is one
    GstElement *plate = nullptr; // its text overlay: the plate of the car at the gate
    // Kept apart from the valve, together with the markup below, because a media made later has to
    // start in the same state.
    bool frozen = false;
    std::string plateMarkup;
    std::shared_ptr<ClientCount> count = std::make_shared<ClientCount>();
};

namespace {

// onMediaConfigure() finds "plate" and "gate" by these names, and the RTSP server looks for its
// first stream under "pay0". The valve sits before the encoder, so closing it ends the flow of
// frames while sessions stay up. A key frame at least every 25 frames, at 25 a second, lets a new
// client start decoding within about a second.
const char *const kLaunch =
    "( videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=25/1 ! "
    "timeoverlay font-desc=\"Sans 28\" ! "
    "textoverlay name=plate valignment=bottom halignment=center font-desc=\"DejaVu Sans Mono Bold 34\" "
    "draw-shadow=false draw-outline=false text=\"\" ! valve name=gate drop=false ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! "
    "rtph264pay name=pay0 pt=96 config-interval=1 )";

// The server asks this for each client; the answer makes it close and forget that client.
GstRTSPFilterResult dropClient(GstRTSPServer *, GstRTSPClient *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

// Uses only its own share of the count and never the Loop, which may be gone by now.
void onClientClosed(GstRTSPClient *, gpointer data)
{
    auto &count = **static_cast<std::shared_ptr<ClientCount> *>(data);
    count.tell(--count.clients);
}

// GLib calls this when the signal connection is destroyed, so the share lives as long as the
// handler can be called.
void releaseShare(gpointer data, GClosure *)
{
    delete static_cast<std::shared_ptr<ClientCount> *>(data);
}

void onClientConnected(GstRTSPServer *, GstRTSPClient *client, gpointer data)
{
    auto *loop = static_cast<RtspCamera::Loop *>(data);
    ClientCount &count = *loop->count;
    const int now = ++count.clients;
    int most = count.mostClients;
    // Raises the maximum without a lock. A failed exchange reloads most: with now = 3 and most = 2
    // it tries to store 3, but if another thread has stored 4 meanwhile, 3 > 4 is false and the
    // loop ends.
    while (now > most && !count.mostClients.compare_exchange_weak(most, now)) {
    }
    // Each client gets a heap copy of the shared pointer, which releaseShare() deletes.
    g_signal_connect_data(client, "closed", G_CALLBACK(onClientClosed), new std::shared_ptr<ClientCount>(loop->count),
                          releaseShare, GConnectFlags(0));
    count.tell(now);
}

// Each media the factory makes: its valve is kept, so that the picture can be frozen.
void onMediaConfigure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
{
    auto *loop = static_cast<RtspCamera::Loop *>(data);
    // This call and the two lookups each return a reference of their own. The one to the element
    // is given back at once; those to valve and overlay are kept until the next media replaces
    // them or stop() runs.
    GstElement *element = gst_rtsp_media_get_element(media);
    GstElement *gate = gst_bin_get_by_name(GST_BIN(element), "gate");
    GstElement *plate = gst_bin_get_by_name(GST_BIN(element), "plate");
    gst_object_unref(element);
    std::lock_guard lock(loop->gateMutex);
    if (loop->gate)
        gst_object_unref(loop->gate);
    loop->gate = gate;
    // A new media comes from the launch line with an open valve and no text, so the remembered
    // state is applied again. Otherwise a client that reconnects would find a frozen picture
    // moving.
    if (gate)
        g_object_set(gate, "drop", loop->frozen ? TRUE : FALSE, nullptr);
    if (loop->plate)
        gst_object_unref(loop->plate);
    loop->plate = plate;
    if (plate)
        g_object_set(plate, "text", loop->plateMarkup.c_str(), nullptr);
}

} // namespace

RtspCamera::RtspCamera(QString user, QString password)
    : m_user(std::move(user))
    , m_password(std::move(password))
{
    gst_init(nullptr, nullptr);
}

// Destroying a std::thread that is still joinable ends the program, so the loop has to be stopped
// first.
RtspCamera::~RtspCamera()
{
    stop();
}

bool RtspCamera::isRunning() const
{
    return m_loop != nullptr;
}

// Already running counts as success, and the port asked for is then ignored. m_loop is set only at
// the very end, so after a failure the camera is still stopped.
bool RtspCamera::start(quint16 port)
{
    if (m_loop)
        return true;
    auto loop = std::make_unique<Loop>();
    // A context of its own keeps the server's events off the default one, which Qt's event loop
    // may be using.
    loop->context = g_main_context_new();
    loop->loop = g_main_loop_new(loop->context, FALSE);
    loop->server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(loop->server, "127.0.0.1");
    gst_rtsp_server_set_service(loop->server, QByteArray::number(port).constData());

    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, kLaunch);
    // All clients watch one media, which is why a single valve and a single overlay are enough for
    // everybody.
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    g_signal_connect(factory, "media-configure", G_CALLBACK(onMediaConfigure), loop.get());
    // The role name must match the one in the token below; a login without that role may neither
    // open nor construct the media.
    gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(loop->server);
    // Takes over the reference to the factory, so only the mount points are released afterwards.
    gst_rtsp_mount_points_add_factory(mounts, kPath, factory);
    g_object_unref(mounts);

    GstRTSPAuth *auth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(auth, GstRTSPAuthMethod(GST_RTSP_AUTH_BASIC | GST_RTSP_AUTH_DIGEST));
    GstRTSPToken *token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    gchar *basic = gst_rtsp_auth_make_basic(user.constData(), password.constData());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_auth_add_digest(auth, user.constData(), password.constData(), token);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(loop->server, auth);
    g_signal_connect(loop->server, "client-connected", G_CALLBACK(onClientConnected), loop.get());
    g_object_unref(auth);

    GError *error = nullptr;
    // This binds the port, so a port in use shows here. The thread does not run yet, and the GLib
    // objects are released by hand because deleting the Loop would not do it.
    GSource *source = gst_rtsp_server_create_source(loop->server, nullptr, &error);
    if (!source) {
        g_clear_error(&error);
        g_object_unref(loop->server);
        g_main_loop_unref(loop->loop);
        g_main_context_unref(loop->context);
        return false;
    }
    loop->source = g_source_attach(source, loop->context);
    g_source_unref(source);
    m_port = quint16(gst_rtsp_server_get_bound_port(loop->server));

    GMainLoop *mainLoop = loop->loop;
    GMainContext *context = loop->context;
    // Captures the two plain pointers, since the unique_ptr is moved into m_loop just after.
    loop->thread = std::thread([mainLoop, context] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(mainLoop);
        g_main_context_pop_thread_default(context);
    });
    m_loop = std::move(loop);
    return true;
}

// Runs in strict order: drop clients and quit on the loop's thread, join it, release the elements,
// silence the listener, release the server. It must not be called from the camera's own thread,
// which would then join itself.
void RtspCamera::stop()
{
    if (!m_loop)
        return;
    Loop *loop = m_loop.get();
    // Everything that touches the server runs on its own loop.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    struct Call
    {
        Loop *loop;
        std::mutex *mutex;
        std::condition_variable *done;
        bool *finished;
    } call{loop, &mutex, &done, &finished};
    g_main_context_invoke(
        loop->context,
        [](gpointer data) -> gboolean {
            auto *c = static_cast<Call *>(data);
            gst_rtsp_server_client_filter(c->loop->server, dropClient, nullptr);
            GSource *source = g_main_context_find_source_by_id(c->loop->context, c->loop->source);
            if (source)
                g_source_destroy(source);
            g_main_loop_quit(c->loop->loop);
            std::lock_guard lock(*c->mutex);
            *c->finished = true;
            c->done->notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    {
        std::unique_lock lock(mutex);
        // The condition covers a call that has finished before the wait begins.
        done.wait(lock, [&] { return finished; });
    }
    // After this no callback of the loop runs, so nothing uses the Loop's address any more.
    loop->thread.join();
    {
        std::lock_guard lock(loop->gateMutex);
        if (loop->gate)
            gst_object_unref(loop->gate);
        loop->gate = nullptr;
        if (loop->plate)
            gst_object_unref(loop->plate);
        loop->plate = nullptr;
    }
    {
        // A client still closing on the server's threads must not call into whoever listened.
        std::lock_guard lock(loop->count->changedMutex);
        loop->count->changed = nullptr;
    }
    g_object_unref(loop->server);
    g_main_loop_unref(loop->loop);
    g_main_context_unref(loop->context);
    m_loop.reset();
}

// On a stopped camera the wish is lost, not remembered. On a running one without a media it is
// kept for the next.
void RtspCamera::setFrozen(bool frozen)
{
    if (!m_loop)
        return;
    std::lock_guard lock(m_loop->gateMutex);
    m_loop->frozen = frozen;
    if (m_loop->gate)
        g_object_set(m_loop->gate, "drop", frozen ? TRUE : FALSE, nullptr);
}

// Needs a running camera, like setFrozen(). For "ABC-123" the blank lines have 7 + 2 = 9 spaces,
// as wide as the text with one blank on each side.
void RtspCamera::setPlate(const QString &plate)
{
    if (!m_loop)
        return;
    std::string markup;
    if (!plate.isEmpty()) {
        // Dark characters on a light plate, as a car's plate is.
        // A line of blanks above and below: the characters sit inside the plate, not on its
        // edges (the font is monospaced, so the lines are as wide as the plate's).
        gchar *escaped = g_markup_escape_text(plate.toUtf8().constData(), -1);
        const std::string blank(size_t(plate.size()) + 2, ' ');
        markup = std::string("<span background='#f0f0ea' foreground='#141414'>") + blank + "\n " + escaped + " \n" + blank +
                 "</span>";
        g_free(escaped);
    }
    std::lock_guard lock(m_loop->gateMutex);
    m_loop->plateMarkup = markup;
    if (m_loop->plate)
        g_object_set(m_loop->plate, "text", markup.c_str(), nullptr);
}

int RtspCamera::clients() const
{
    return m_loop ? m_loop->count->clients.load() : 0;
}

int RtspCamera::mostClients() const
{
    return m_loop ? m_loop->count->mostClients.load() : 0;
}

void RtspCamera::resetMostClients()
{
    // Starts again from the clients connected now, not from zero: with two still there the maximum
    // is 2.
    if (m_loop)
        m_loop->count->mostClients = m_loop->count->clients.load();
}

// Replaces the former listener. stop() forgets it, so it has to be set again after each start().
void RtspCamera::setClientsChanged(std::function<void(int)> changed)
{
    if (!m_loop)
        return;
    std::lock_guard lock(m_loop->count->changedMutex);
    m_loop->count->changed = std::move(changed);
}
