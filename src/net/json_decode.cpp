#include "json_decode.h"

#include "util/json_depth.h"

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

struct TooDeep
{
};

} // namespace

std::optional<json> decodeJson(const QByteArray &bytes)
{
    // simdjson reads the text many times faster than nlohmann's own reader; what it will
    // not take (numbers too large for 64 bits) goes to nlohmann, so the result is the same
    // either way. Both refuse documents nested deeper than kMaxJsonDepth: the tree is
    // walked recursively here and later (copies, dump()), and a reply of a few hundred
    // kilobytes of brackets must not reach the end of the stack.
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // Should this fail, parse() allocates for itself on first use, keeping the depth.
        // simdjson counts one level more than there are brackets.
        [[maybe_unused]] const simdjson::error_code allocated = p.allocate(64 * 1024, kMaxJsonDepth + 1);
        return p;
    }();
    simdjson::dom::element root;
    const simdjson::error_code error = parser.parse(bytes.constData(), size_t(bytes.size())).get(root);
    if (error == simdjson::SUCCESS) {
        try {
            return convert(root);
        } catch (const simdjson::simdjson_error &) {
        }
    } else if (error == simdjson::DEPTH_ERROR) {
        return std::nullopt;
    }
    const json::parser_callback_t depthLimit = [](int depth, json::parse_event_t event, json &) {
        // `depth` counts the containers around the value; a new one adds its own level.
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth + 1 > kMaxJsonDepth)
            throw TooDeep();
        return true;
    };
    try {
        json parsed = json::parse(bytes.begin(), bytes.end(), depthLimit, /*allow_exceptions=*/false);
        if (parsed.is_discarded())
            return std::nullopt;
        return parsed;
    } catch (const TooDeep &) {
        return std::nullopt;
    }
}
