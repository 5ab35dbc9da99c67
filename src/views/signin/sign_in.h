#pragma once

#include "camera/camera_engine.h"
#include "config/site_config.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class CameraPlayer;
class ClockTimer;
class Completion;

// The sign-in sequence: save the five settings, point the API client at the site, play the
// camera's video, take a snapshot through the relay port, and ask the site server for a
// token. Each step that fails ends the attempt with its own result; the page says what it
// means.
class SignIn : public QObject
{
    Q_OBJECT
public:
    enum class Result {
        Success,
        StoreFailed,        // the settings could not be saved (detail says why)
        SettingsUnreadable, // the settings just saved could not be read back (detail says why)
        VideoRefused,       // the camera refused the video's user name or password
        VideoUnplayable,    // the video did not play for another reason (detail: "IP:port")
        VideoNotPlayed,     // the video did not play, and the engine does not say why (detail: "IP:port")
        VideoSilent,        // the camera's video said nothing in time
        RelayPortWrong,     // no snapshot through the relay port
        CredentialsRefused, // the site server did not grant a token
        ServerUnreachable,  // the site server gave no answer at all (the 404 of no reply)
        InstallationIncomplete, // a key of the installation is missing: nothing was tried
    };
    struct Outcome
    {
        Result result;
        QString detail;
    };

    // How long the video may take to say whether it plays, on the application's clock.
    static constexpr std::chrono::seconds kVideoAnswerLimit{20};

    explicit SignIn(QObject *parent = nullptr);
    ~SignIn() override;

    // One attempt with the settings as typed. `context` is the sign-in page: the wait
    // dialog opens over it and is closed again when this ends, however it ends.
    QCoro::Task<Outcome> attempt(SiteConfig typed, QPointer<QWidget> context);

    // The player of the video test (id 1), made on the first attempt; none before.
    CameraPlayer *player() const { return m_player; }
    // After the page has gone: the player stops and its events reach nothing any more.
    void retire();

signals:
    // The video test began (the stream is being opened), and its verdict came.
    void videoOpened();
    void videoDecided(bool playing);

private:
    QCoro::Task<Outcome> steps(SiteConfig typed, QPointer<QWidget> context);
    void ensurePlayer();
    // No more plays, and the stream released: nothing reaches the camera until the next press.
    void quiet();
    void onPlayback(bool isPlaying);
    QCoro::Task<std::optional<bool>> secondPlaybackEvent();

    CameraPlayer *m_player = nullptr;
    std::unique_ptr<ClockTimer> m_playLater;
    int m_notPlaying = 0; // "not playing" reports of this attempt, which pace its plays
    QList<bool> m_isPlayingValues;
    // Set while an attempt waits for the video's verdict: only then does a pair of events
    // decide anything.
    std::shared_ptr<Completion> m_decision;
    bool m_decidedPlaying = false;
    // Why the stream of this attempt last failed, as its engine told.
    CameraEngineSink::Cause m_failure = CameraEngineSink::Cause::Unknown;
};
