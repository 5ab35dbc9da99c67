#pragma once

#include "camera_engine.h"
#include "player_options.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstCaps GstCaps;
typedef struct _GstVideoInfo GstVideoInfo;

// One camera stream, received once and decoded once, for every player that plays the same
// URL with the same options at the same size: one RTSP connection, one decoder, and one
// scaled picture that all of them show without a copy. Each player keeps its own events
// (see GStreamerEngine); what the stream does reaches every player attached.
//
// Sessions are joined and left on the UI thread. The stream's own threads hand pictures and
// failures to the subscribers under a lock that leave() also takes, so a subscriber that has
// left hears nothing more.
class GStreamerSession
{
public:
    struct Key
    {
        QString url;
        PlayerOptions options;
        QSize size;
        bool operator==(const Key &) const = default;
    };

    // What a session tells each player attached. Called on the stream's threads (or, for
    // the newest picture handed to a player that joins, on the joining thread).
    class Subscriber
    {
    public:
        virtual ~Subscriber() = default;
        virtual void sessionPicture(const QImage &picture) = 0;
        virtual void sessionFailed(const QString &text, CameraEngineSink::Cause cause) = 0;
        virtual void sessionEnded() = 0;
    };

    ~GStreamerSession();

    // The session of this key: joined when there is one (a failed or ended one starts over;
    // one that plays hands its newest picture at once), made and started otherwise.
    static std::shared_ptr<GStreamerSession> join(const Key &key, Subscriber *subscriber);
    // The last player out stops the stream and releases it.
    void leave(Subscriber *subscriber);
    // Starts a failed or ended stream over; several players asking at once make one start.
    void play();

    const Key &key() const { return m_key; }
    // Sessions that exist now, and streams started (or started over) so far (tests).
    static int count();
    static int starts();

private:
    explicit GStreamerSession(Key key);
    void start();
    void stopStream();
    void attach(Subscriber *subscriber);

    static int onBusMessage(GstBus *bus, GstMessage *message, void *self);
    static int onNewSample(GstElement *sink, void *self);
    static int onSelectStream(GstElement *source, unsigned int index, void *caps, void *self);

    Key m_key;
    GstElement *m_pipeline = nullptr;
    std::mutex m_mutex; // the subscribers and the newest picture
    std::vector<Subscriber *> m_subscribers;
    QImage m_latest;
    std::atomic_bool m_failed{false};
    // The stream thread's own: the caps of the last picture and what they say.
    struct CapsUnref
    {
        void operator()(GstCaps *caps) const;
    };
    std::unique_ptr<GstCaps, CapsUnref> m_frameCaps;
    std::unique_ptr<GstVideoInfo> m_frameInfo;
};
