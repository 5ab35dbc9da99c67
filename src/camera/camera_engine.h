#pragma once

#include <QString>

class FrameBuffer;

// What an engine reports. Engines call these from their own threads; the receiver only
// queues them for the UI thread.
class CameraEngineSink
{
public:
    enum class State {
        Opening,    // a stream is being opened: not playing
        Playing,    // pictures are arriving
        Stopped,    // the player stopped (after an error, or told to): not playing
        EndReached, // the stream ended: reported with the last playing state
    };
    // Why a stream failed, where the engine can tell.
    enum class Cause {
        Unknown, // the engine does not say
        Refused, // the camera refused the user name or password
        Other,   // anything else: nothing there, not a stream, lost on the way
    };
    virtual ~CameraEngineSink() = default;
    virtual void engineState(State state) = 0;
    virtual void engineError(const QString &text, Cause cause = Cause::Unknown) = 0;
    // A picture was published into the frame buffer, the first since the UI last took one.
    virtual void engineFrame() = 0;
};

// One engine player behind a CameraPlayer: open a network URL (and play it), play again,
// frames out, state and error events in.
class CameraEngine
{
public:
    virtual ~CameraEngine() = default;
    virtual void open(const QString &url) = 0;
    virtual void play() = 0;
    // Releases the stream; no event follows.
    virtual void stop() = 0;
};
