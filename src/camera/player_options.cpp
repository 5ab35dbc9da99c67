/*
 * Builds the camera panel's options and turns any set of options into libVLC arguments; a false
 * flag or an absent caching adds nothing, so default options give an empty list.
 */
#include "player_options.h"

PlayerOptions PlayerOptions::cameraPanel(int cachingMs)
{
    PlayerOptions options;
    options.noAudio = true;
    options.rtspOverTcp = true;
    options.noStats = true;
    options.networkCachingMs = cachingMs;
    options.rtspCachingMs = cachingMs;
    options.tcpCachingMs = cachingMs;
    options.realRtspCachingMs = cachingMs;
    return options;
}

QStringList PlayerOptions::libVlcArguments() const
{
    // For example, caching("tcp", 1000) gives "--tcp-caching=1000".
    const auto caching = [](const char *name, int ms) {
        return QStringLiteral("--%1-caching=%2").arg(QLatin1String(name)).arg(ms);
    };
    QStringList arguments;
    if (noAudio)
        arguments << QStringLiteral("--no-audio");
    if (rtspOverTcp)
        arguments << QStringLiteral("--rtsp-tcp");
    // Asks whether a value is present, not whether it is non-zero: a caching of 0 ms is still
    // passed on.
    if (networkCachingMs)
        arguments << caching("network", *networkCachingMs);
    if (rtspCachingMs)
        arguments << caching("rtsp", *rtspCachingMs);
    if (noStats)
        arguments << QStringLiteral("--no-stats");
    if (tcpCachingMs)
        arguments << caching("tcp", *tcpCachingMs);
    if (realRtspCachingMs)
        arguments << caching("realrtsp", *realRtspCachingMs);
    return arguments;
}
