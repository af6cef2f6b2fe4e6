#pragma once

// The body of a synchronisation request, {"files": ["<stamp>", ...], "timestamp": "<number>"},
// read in one pass without building a tree: what it costs is its own bytes and eight bytes for
// each stamp. Members of other kinds, and elements of "files" that are no stamps, are passed
// over as they always were.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace moxelserver {

struct SyncRequest {
    std::vector<uint64_t> held;    // sorted, each once
    std::optional<int64_t> since;  // nothing: the client has seen nothing yet
};

// Whether the text is a number as the client writes stamps and timestamps: at most 20 characters
// of decimal digits, after a '-' when `negative` allows one.
bool isDecimal(std::string_view text, bool negative);

// Nothing for text that is no JSON or nests deeper than any request does.
std::optional<SyncRequest> readSyncRequest(std::string_view body);

}  // namespace moxelserver
