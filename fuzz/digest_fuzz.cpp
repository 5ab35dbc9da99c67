// A camera's "WWW-Authenticate" values, one per line: the challenge chosen, read piece by
// piece, and the header that answers it. No crash, and the answer keeps its form.
#include "net/digest_challenge.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList fields = text.split(QLatin1Char('\n'));
    const QString chosen = chooseDigestChallenge(fields);
    if (!chosen.isEmpty() && !text.contains(chosen))
        std::abort(); // the challenge is taken as sent, never pieced together
    const DigestChallenge challenge = DigestChallenge::parse(chosen);
    const QString header = digestAuthorization(QStringLiteral("admin"), challenge, QStringLiteral("0123456789abcdef"),
                                               QStringLiteral("p@ss:w0rd"));
    if (!header.startsWith(QLatin1String("Digest username=\"admin\", realm=\"")))
        std::abort();
    return 0;
}
