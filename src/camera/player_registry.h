#pragma once

#include "util/live_instance.h"

#include <QHash>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class CameraEngine;
class CameraEngineSink;
class CameraPlayer;
class FrameBuffer;
struct PlayerOptions;

// The players by id. Creating a player enters it under its id; the player that held the id
// before gets no more events, and its stream is released. The application owns the
// registry; instance() is the live one. It also says where players get their engines.
class PlayerRegistry : public LiveInstance<PlayerRegistry>
{
public:
    using EngineFactory = std::function<std::unique_ptr<CameraEngine>(
        const PlayerOptions &options, QSize videoSize, CameraEngineSink *sink, FrameBuffer *frames)>;

    // `engines` makes every player's engine (a test plays the engine's part); empty: the
    // engine the machine's probe chose.
    explicit PlayerRegistry(EngineFactory engines = {});
    ~PlayerRegistry();

    // The player registered under `id` now, if any.
    CameraPlayer *registered(int id) const;
    const EngineFactory &engines() const { return m_engines; }

private:
    friend class CameraPlayer;
    void enter(CameraPlayer *player);
    void leave(const CameraPlayer *player);

    QHash<int, QPointer<CameraPlayer>> m_players;
    EngineFactory m_engines;
};
