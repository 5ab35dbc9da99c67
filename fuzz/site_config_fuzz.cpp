// config.json as the operator or anyone else may have left it: read whole or refused with
// a SiteConfigError, never a crash.
#include "config/site_config.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const SiteConfig config = SiteConfigFile::parse(bytes);
        (void)snapshotHost(config);
        (void)cameraStreamUrl(config);
    } catch (const SiteConfigError &) {
    }
    return 0;
}
