/*
 * Parses JSON through a filter that counts before it builds. The parser reports each event to
 * BoundedSax, which passes it to the library's tree builder only while the counts stay within the
 * limits. A false return stops the parse, and the caller then gets nothing instead of a partial
 * tree.
 */
#include "BoundedJson.h"

namespace moxelserver {

namespace {

using json = nlohmann::json;

// Builds the tree as the library's own parser does, and stops at the first value past a limit.
class BoundedSax {
  public:
    // With false, the builder does not throw on errors.
    BoundedSax(json& into, JsonLimits limits) : dom_(into, false), limits_(limits) {}

    bool null() { return counted() && dom_.null(); }
    bool boolean(bool value) { return counted() && dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) {
        return counted() && dom_.number_integer(value);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return counted() && dom_.number_unsigned(value);
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return counted() && dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return counted() && dom_.string(value); }
    bool binary(json::binary_t& value) { return counted() && dom_.binary(value); }
    bool key(json::string_t& value) { return counted() && dom_.key(value); }
    bool start_object(std::size_t size) { return deeper() && dom_.start_object(size); }
    bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
    bool end_object() {
        // Depth falls on closing, so siblings do not add up: `[[],[]]` reaches 2, not 3.
        --depth_;
        return dom_.end_object();
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    // Malformed text ends as a false result, just as a passed limit does.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // Keys count too: `{"a":1}` costs 3, for the object, the key and the number.
    bool counted() { return ++values_ <= limits_.values; }
    // A container is charged as a value first, then as a level, before the builder sees it.
    bool deeper() { return counted() && ++depth_ <= limits_.depth; }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    const JsonLimits limits_;
    size_t depth_ = 0;
    size_t values_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parseBounded(std::string_view text, JsonLimits limits) {
    json tree;
    BoundedSax sax(tree, limits);
    if (!json::sax_parse(text.begin(), text.end(), &sax))
        return std::nullopt;
    return tree;
}

}  // namespace moxelserver
