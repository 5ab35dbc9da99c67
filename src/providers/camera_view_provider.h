#pragma once

#include "observable.h"

#include "camera/player_options.h"

#include <QCoroTask>

class CameraPlayer;
class StreamUrl;

// The camera panel's three players of the gate camera, held at playing.
class CameraViewProvider : public Observable
{
    Q_OBJECT
public:
    CameraViewProvider();
    ~CameraViewProvider() override;

    CameraPlayer *player0() const { return m_player0; }
    CameraPlayer *player1() const { return m_player1; }
    CameraPlayer *player2() const { return m_player2; }

    // The options of the player with this id (0, 1 or 2): player 2 caches less.
    static PlayerOptions optionsFor(int id);

    // Reads the settings once and attaches to each player the handlers that keep it
    // playing: an error re-opens the stream, a stop asks it to play. A failing settings
    // read attaches nothing, tells the players why, and yields false.
    QCoro::Task<bool> init();
    // Opens the stream, read from the settings now, in players 0, 2 and 1; false, with the
    // players told why, when the settings cannot be read.
    QCoro::Task<bool> connectCameras();

    // Recovery pacing, by the errors since the player last played: the first re-open is
    // immediate, the next ones wait 1, 2, 4 and then 5 s at most.
    static std::chrono::milliseconds retryDelay(int failures);

private:
    void attachRecovery(CameraPlayer *player, const StreamUrl &url);
    void holdBack(const QString &why);

    CameraPlayer *m_player0;
    CameraPlayer *m_player1;
    CameraPlayer *m_player2;
};
