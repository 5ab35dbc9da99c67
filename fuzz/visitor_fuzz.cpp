// The visitor records of a list reply, as the site server's bytes arrive: decoded, then
// each element read as a record (dates included). Nothing may crash; a bad record is only
// a VisitorFormatError.
#include "models/visitor.h"
#include "net/json_decode.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // The date reader on its own, on any text.
    (void)parseIsoDateTime(std::string_view(bytes.constData(), size_t(bytes.size())));

    const auto reply = decodeJson(bytes);
    if (!reply)
        return 0;
    const auto read = [](const nlohmann::ordered_json &element) {
        try {
            const Visitor visitor = Visitor::fromJson(element);
            (void)visitor.typeLabel.size();
        } catch (const VisitorFormatError &) {
        }
    };
    if (reply->is_array()) {
        for (const auto &element : *reply)
            read(element);
    } else {
        read(*reply);
    }
    return 0;
}
