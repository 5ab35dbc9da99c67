/*
 * Measures nesting with an explicit stack on the heap, stopping at the first container past the
 * limit.
 */
#include "json_depth.h"

#include <utility>
#include <vector>

bool jsonDeeperThan(const nlohmann::ordered_json &value, int limit)
{
    // Each entry: a value and how many containers enclose it.
    std::vector<std::pair<const nlohmann::ordered_json *, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, enclosing] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        // With limit 1, [[]] passes at the outer array (0 + 1) and returns true at the inner one
        // (1 + 1), though empty.
        if (enclosing + 1 > limit)
            return true;
        for (const auto &child : *node)
            pending.emplace_back(&child, enclosing + 1);
    }
    return false;
}
