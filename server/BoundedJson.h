#pragma once

// JSON from a request, read with a ceiling on what it may cost: a tree is built only while the
// text nests no deeper and holds no more values than the request's shape allows, so that a body
// of a million "[" costs its own bytes and nothing more.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace moxelserver {

struct JsonLimits {
    size_t depth = 0;   // arrays and objects inside one another
    size_t values = 0;  // values of every kind, containers and keys included
};

// The tree, or nothing for text that is no JSON or goes past a limit.
std::optional<nlohmann::json> parseBounded(std::string_view text, JsonLimits limits);

}  // namespace moxelserver
