/*
 * Takes one picture in two awaited steps, the site settings and then the camera, and records how
 * far it got in a Snapshot. A settings error or a camera failure is thus a result to inspect.
 * reason() later turns it into words, using the field that goes with that result.
 */
#include "snapshot.h"

#include "config/site_config.h"
#include "net/client_request.h"

QString Snapshot::reason() const
{
    switch (result) {
    case Result::Taken:
        return {};
    case Result::NoSettings:
        return QStringLiteral("no se pudieron leer los ajustes del sitio (%1)").arg(settingsError);
    case Result::NoAnswer:
        return QStringLiteral("la cámara no respondió");
    case Result::Refused:
        // A 200 without a challenge: a device that hands out pictures to anyone is not the
        // camera this booth was set up with.
        if (status == 200)
            return QStringLiteral("la cámara no pidió usuario y contraseña");
        if (status == 401)
            return QStringLiteral("la cámara rechazó el usuario o la contraseña");
        return QStringLiteral("la cámara respondió con el código %1").arg(status);
    }
    // The switch has no default, so a compiler can warn when a new Result is left out.
    return {};
}

QCoro::Task<Snapshot> takeSnapshot()
{
    Snapshot snapshot;
    SiteConfig config;
    try {
        config = co_await loadSiteConfig();
    } catch (const SiteConfigError &error) {
        // Only SiteConfigError becomes a result; another exception passes to whoever awaits the
        // task.
        snapshot.result = Snapshot::Result::NoSettings;
        snapshot.settingsError = error.message();
        co_return snapshot;
    }
    const ApiResponse answer =
        co_await ClientRequest::instance().snapshot(snapshotHost(config), config.username, config.password);
    if (answer.delivery != ApiResponse::Delivery::Answered) {
        snapshot.result = Snapshot::Result::NoAnswer;
    } else if (answer.statusCode == 200 && answer.bytes()) {
        snapshot.result = Snapshot::Result::Taken;
        snapshot.picture = *answer.bytes();
    } else {
        // A 200 whose bytes() is null ends here too, and reason() then picks its text for status
        // 200; a 503 falls through to "código 503".
        snapshot.result = Snapshot::Result::Refused;
        snapshot.status = answer.statusCode;
    }
    co_return snapshot;
}
