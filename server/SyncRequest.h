#pragma once

// The body of a synchronisation request, {"files": ["<stamp>", ...], "timestamp": "<number>"},
// read in one pass without building a tree: what it costs is its own bytes and eight bytes for
// each stamp. Members of other kinds, and elements of "files" that are no stamps, are passed
// over as they always were.

#include <cstdint>
#include <optional>
#include <string>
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

// A request's body as it arrives: kept in one buffer of the length its headers state, and
// refused at the first byte that nests deeper than any request does, so that a flood of
// openings costs what came before it rather than the length promised.
class SyncRequestReader {
  public:
    explicit SyncRequestReader(uint64_t length);

    // False once the body is refused: no more of it need be read.
    bool take(const char* data, size_t size);
    // The request, after the last bytes; nothing when the body was refused or is no request.
    std::optional<SyncRequest> finish();

    // The bytes kept so far.
    size_t kept() const { return body_.size(); }

  private:
    std::string body_;
    size_t depth_ = 0;
    bool inText_ = false;
    bool escaped_ = false;
    bool refused_ = false;
};

}  // namespace moxelserver
