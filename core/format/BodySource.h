#pragma once

// A body to be deflated, read stretch by stretch: a large one need never be laid out whole.

#include <cstdint>
#include <string>
#include <string_view>

namespace moxel::format {

class BodySource {
public:
    virtual ~BodySource() = default;
    virtual uint64_t size() const = 0;
    // Bytes [begin, end) of the body: a view of bytes the source holds, or of `scratch` filled
    // with them (its old content is lost). Called from several threads at once, each with its
    // own scratch. REQUIRES: begin <= end <= size().
    virtual std::string_view read(uint64_t begin, uint64_t end, std::string& scratch) const = 0;
};

// A body that lies whole in memory already.
class ContiguousBody final : public BodySource {
public:
    explicit ContiguousBody(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    std::string_view read(uint64_t begin, uint64_t end, std::string& /*scratch*/) const override {
        return bytes_.substr(begin, end - begin);
    }

private:
    std::string_view bytes_;
};

}  // namespace moxel::format
