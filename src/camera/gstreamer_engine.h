#pragma once

#include "camera_engine.h"

#include <QSize>
#include "player_options.h"

#include <atomic>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

// An RTSP player on GStreamer: rtspsrc over TCP, video only, decoded and scaled to the
// requested size into an appsink.
//
// Its reports, as the player delivers them:
//   open()                       -> not playing (the stream is being opened)
//   first picture after an open  -> playing
//   or a play() that restarted
//   pipeline error (refused,     -> an error event, then not playing
//   wrong password, lost stream)
//   end of stream                -> a playback event with the last state, then not playing
// A stream that plays thus gives "not playing, playing"; a refused one "not playing,
// error, not playing". The pipeline's own state is not used: a live pipeline reaches
// PLAYING before the camera has answered at all.
class GStreamerEngine : public CameraEngine
{
public:
    // Of the player's options, RTSP over TCP means TCP only, the network caching is
    // rtspsrc's latency, and no audio drops the audio stream; the others have no counterpart.
    GStreamerEngine(const PlayerOptions &options, QSize videoSize, CameraEngineSink *sink, FrameBuffer *frames);
    ~GStreamerEngine() override;

    void open(const QString &url) override;
    void play() override;
    void stop() override;

    static bool initialise(); // once per process; false when GStreamer is unusable

private:
    static int onBusMessage(GstBus *bus, GstMessage *message, void *self);
    static int onNewSample(GstElement *sink, void *self);
    static int onSelectStream(GstElement *source, unsigned int index, void *caps, void *self);

    CameraEngineSink *m_sink;
    FrameBuffer *m_frames;
    QSize m_size;
    static constexpr int kDefaultLatencyMs = 2000; // rtspsrc's own default
    bool m_tcpOnly;
    bool m_noAudio;
    int m_latencyMs;

    GstElement *m_pipeline = nullptr;
    QString m_url;
    // Set on the streaming thread at the first picture after an open or play.
    std::atomic_bool m_reportedPlaying{false};
    std::atomic_bool m_failed{false};
};
