#pragma once

#include <QStringList>

#include <optional>

// How one camera player is set up. libVLC takes these as its command-line options (see
// libVlcArguments()); the GStreamer engine reads the fields that have a counterpart there.
// Two players with equal options play a stream the same way.
struct PlayerOptions
{
    bool noAudio = false;
    bool rtspOverTcp = false;
    bool noStats = false;
    // Caching of each libVLC access module, in milliseconds; absent leaves libVLC's default.
    std::optional<int> networkCachingMs;
    std::optional<int> rtspCachingMs;
    std::optional<int> tcpCachingMs;
    std::optional<int> realRtspCachingMs;

    // The camera panel's players: no audio, RTSP over TCP, no statistics, and the same
    // caching for every access module.
    static PlayerOptions cameraPanel(int cachingMs);

    // As libVLC's command line, in the order libVLC has always been given them:
    // --no-audio --rtsp-tcp --network-caching --rtsp-caching --no-stats --tcp-caching
    // --realrtsp-caching.
    QStringList libVlcArguments() const;

    bool operator==(const PlayerOptions &) const = default;
};
