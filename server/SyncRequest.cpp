/*
 * Turns the JSON body of a synchronisation request into a sorted list of stamps and an optional
 * timestamp. SyncRequestReader gathers the body chunk by chunk and counts brackets as they come,
 * so deep nesting ends the reading early. Its finish() hands the text to readSyncRequest, which
 * runs the library's event parser over SyncSax. Both passes hold to the same depth limit, since
 * readSyncRequest can also be called on its own.
 */
#include "SyncRequest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace moxelserver {

namespace {

using json = nlohmann::json;

// A request nests two deep ({"files": [...]}); a client's own extras may add a level or two.
constexpr size_t kMostDepth = 8;

class SyncSax {
  public:
    explicit SyncSax(SyncRequest& into) : out_(into) {}

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    bool string(json::string_t& text) {
        // Depth 2 means directly inside the array: {"files": ["1", ["2"], "3"]} yields 1 and 3.
        if (inFiles_ && depth_ == 2 && isDecimal(text, false)) {
            try {
                // Twenty digits can still exceed 64 bits: 99999999999999999999 throws, and that
                // element is skipped while parsing goes on.
                out_.held.push_back(std::stoull(text));
            } catch (...) {
            }
            return true;
        }
        if (depth_ == 1 && object_ && key_ == "timestamp") {
            // Reset first, so that of repeated members the last one decides, even when it is no
            // number.
            out_.since.reset();
            if (isDecimal(text, true)) {
                try {
                    out_.since = std::stoll(text);
                } catch (...) {
                }
            }
            return true;
        }
        return value();
    }
    bool key(json::string_t& name) {
        if (depth_ == 1)
            key_ = name;
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    bool value() {
        if (depth_ == 1 && object_ && key_ == "timestamp")
            timestampOfOtherKind();
        return true;
    }
    void timestampOfOtherKind() { out_.since.reset(); }
    bool open(bool object) {
        if (depth_ == 0)
            object_ = object;
        if (depth_ == 1 && object_ && !object && key_ == "files")
            inFiles_ = true;
        if (depth_ == 1 && object_ && key_ == "timestamp")
            timestampOfOtherKind();
        // The ninth opening returns false, which stops the parser and fails the whole request.
        return ++depth_ <= kMostDepth;
    }
    bool close() {
        // Only the return to depth 1 ends the array; closing something nested inside it leaves the
        // flag set.
        if (--depth_ == 1)
            inFiles_ = false;
        return true;
    }

    SyncRequest& out_;
    size_t depth_ = 0;
    bool object_ = false;
    bool inFiles_ = false;
    std::string key_;
};

}  // namespace

bool isDecimal(std::string_view text, bool negative) {
    // Twenty characters fit both extremes, 18446744073709551615 and -9223372036854775808.
    if (text.empty() || text.size() > 20)
        return false;
    size_t i = negative && text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

std::optional<SyncRequest> readSyncRequest(std::string_view body) {
    SyncRequest request;
    SyncSax sax(request);
    if (!json::sax_parse(body.begin(), body.end(), &sax))
        return std::nullopt;
    // unique drops only neighbouring equals, so the sort must come first: 7, 3, 7 becomes 3, 7.
    std::sort(request.held.begin(), request.held.end());
    request.held.erase(std::unique(request.held.begin(), request.held.end()), request.held.end());
    return request;
}

SyncRequestReader::SyncRequestReader(uint64_t length) {
    // The length was checked against what a synchronisation may send before any byte came.
    body_.reserve(static_cast<size_t>(length));
}

// The text, escape and depth state lives in members because a chunk may end inside a string or
// right after a backslash. Brackets within strings do not count.
bool SyncRequestReader::take(const char* data, size_t size) {
    if (refused_)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inText_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inText_ = false;
        } else if (c == '"') {
            inText_ = true;
        } else if (c == '[' || c == '{') {
            if (++depth_ > kMostDepth) {
                refused_ = true;
                return false;
            }
        } else if ((c == ']' || c == '}') && depth_ > 0) {
            --depth_;
        }
    }
    body_.append(data, size);
    return true;
}

std::optional<SyncRequest> SyncRequestReader::finish() {
    if (refused_)
        return std::nullopt;
    std::optional<SyncRequest> request = readSyncRequest(body_);
    // Swapping releases the buffer's memory, where clear() would normally keep its capacity; the
    // request holds numbers only, nothing pointing into the body.
    std::string().swap(body_);
    return request;
}

}  // namespace moxelserver
