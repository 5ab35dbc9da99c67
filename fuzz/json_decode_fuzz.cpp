// Reply bodies decoded as JSON: no crash, and whatever decodes can be written back and read
// again, to the same text (numbers too large for a double are written as null).
#include "net/json_decode.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = decodeJson(bytes);
    if (!decoded)
        return 0;
    const QByteArray written = QByteArray::fromStdString(decoded->dump());
    const auto again = decodeJson(written);
    if (!again || QByteArray::fromStdString(again->dump()) != written)
        std::abort();
    return 0;
}
