#pragma once

#include <nlohmann/json.hpp>

// How deep JSON from a peer may nest. The site server's replies nest three levels (a list
// of objects of texts and numbers); anything near this bound is not a reply of theirs, and
// code that walks a tree recursively (dump(), copies) stays far from the stack's end.
inline constexpr int kMaxJsonDepth = 256;

// True when `value` nests deeper than `limit` levels (a scalar is level 0). Walks with a
// stack of its own, so any tree can be measured.
bool jsonDeeperThan(const nlohmann::ordered_json &value, int limit);
