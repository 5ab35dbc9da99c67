#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

// Decodes a JSON document (RFC 8259) into an ordered tree: members keep their order, and
// 7 stays an integer while 7.0 stays a float. Nothing for text that is not JSON.
std::optional<nlohmann::ordered_json> decodeJson(const QByteArray &bytes);
