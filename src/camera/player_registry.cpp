#include "player_registry.h"

#include "camera_engine.h"
#include "camera_player.h"

PlayerRegistry::PlayerRegistry(EngineFactory engines)
    : m_engines(std::move(engines))
{
}

PlayerRegistry::~PlayerRegistry() = default;

CameraPlayer *PlayerRegistry::registered(int id) const
{
    return m_players.value(id);
}

void PlayerRegistry::enter(CameraPlayer *player)
{
    QPointer<CameraPlayer> &slot = m_players[player->id()];
    // The player that held this id gets no more events; its stream is released too, so
    // that a player nobody hears from does not keep decoding for the rest of the shift.
    if (slot && slot != player)
        slot->stop();
    slot = player;
}

void PlayerRegistry::leave(const CameraPlayer *player)
{
    if (m_players.value(player->id()) == player)
        m_players.remove(player->id());
}
