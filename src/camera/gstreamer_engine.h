#pragma once

#include "camera_engine.h"
#include "gstreamer_session.h"

#include <QSize>
#include "player_options.h"

#include <atomic>

// An RTSP player on GStreamer: rtspsrc over TCP, video only, decoded and scaled to the
// requested size into an appsink. Players that play the same URL with the same options and
// size share one GStreamerSession: one connection and one decoder for all of them.
//
// Its reports, as the player delivers them, whether it shares its stream or not:
//   open()                       -> not playing (the stream is being opened)
//   first picture after an open  -> playing (at once when it joins a stream that plays)
//   or a play() that restarted
//   stream error (refused,       -> an error event, then not playing
//   wrong password, lost stream)
//   end of stream                -> a playback event with the last state, then not playing
// A stream that plays thus gives "not playing, playing"; a refused one "not playing,
// error, not playing". The pipeline's own state is not used: a live pipeline reaches
// PLAYING before the camera has answered at all.
class GStreamerEngine : public CameraEngine, private GStreamerSession::Subscriber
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
    // The H.264 decoder streams get, and whether it is a hardware one (VA-API and the like
    // rank first when the machine has one).
    static QString h264Decoder(bool *hardware = nullptr);

private:
    void sessionPicture(const QImage &picture) override;
    void sessionFailed(const QString &text, CameraEngineSink::Cause cause) override;
    void sessionEnded() override;
    void leave();

    CameraEngineSink *m_sink;
    FrameBuffer *m_frames;
    QSize m_size;
    PlayerOptions m_options;
    QString m_url;
    std::shared_ptr<GStreamerSession> m_session;
    // Set on the streaming thread at the first picture after an open or a restart.
    std::atomic_bool m_reportedPlaying{false};
};
