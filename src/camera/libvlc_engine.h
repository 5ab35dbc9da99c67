#pragma once

#include "camera_engine.h"

#include <QSize>
#include "player_options.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

// A player on libVLC: one instance and one media player, created with exactly the
// player's options; pictures through the video callbacks in RV32 at the requested size.
class LibVlcEngine : public CameraEngine
{
public:
    LibVlcEngine(const PlayerOptions &options, QSize videoSize, CameraEngineSink *sink, FrameBuffer *frames);
    ~LibVlcEngine() override;

    bool isValid() const { return m_player != nullptr; }
    void open(const QString &url) override;
    void play() override;
    void stop() override;

    // True when libVLC starts with these options at all.
    static bool accepts(const PlayerOptions &options);

private:
    static void onEvent(const libvlc_event_t *event, void *self);
    static void *lock(void *self, void **planes);
    static void unlock(void *self, void *picture, void *const *planes);
    static void display(void *self, void *picture);

    CameraEngineSink *m_sink;
    FrameBuffer *m_frames;
    QSize m_size;
    libvlc_instance_t *m_instance = nullptr;
    libvlc_media_player_t *m_player = nullptr;
};
