#include "json_decode.h"

#include <simdjson.h>

namespace {

using json = nlohmann::ordered_json;

json convert(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array items(element);
        json array = json::array();
        auto &values = array.get_ref<json::array_t &>();
        values.reserve(items.size());
        for (simdjson::dom::element item : items)
            values.push_back(convert(item));
        return array;
    }
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object members(element);
        json object = json::object();
        auto &map = object.get_ref<json::object_t &>();
        map.reserve(members.size());
        for (simdjson::dom::key_value_pair member : members) {
            json value = convert(member.value);
            const std::string key(member.key);
            auto [it, inserted] = map.emplace(key, std::move(value));
            if (!inserted)
                it->second = std::move(value); // a repeated key keeps its place and the last value
        }
        return object;
    }
    case simdjson::dom::element_type::INT64:
        return std::int64_t(element);
    case simdjson::dom::element_type::UINT64:
        return std::uint64_t(element);
    case simdjson::dom::element_type::DOUBLE:
        return double(element);
    case simdjson::dom::element_type::STRING:
        return std::string(std::string_view(element));
    case simdjson::dom::element_type::BOOL:
        return bool(element);
    case simdjson::dom::element_type::NULL_VALUE:
        break;
    }
    return nullptr;
}

} // namespace

std::optional<json> decodeJson(const QByteArray &bytes)
{
    // simdjson reads the text many times faster than nlohmann's own reader; what it will
    // not take (numbers too large for 64 bits, nesting deeper than it allows) goes to
    // nlohmann, so the result is the same either way.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(bytes.constData(), size_t(bytes.size())).get(root) == simdjson::SUCCESS) {
        try {
            return convert(root);
        } catch (const simdjson::simdjson_error &) {
        }
    }
    json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}
