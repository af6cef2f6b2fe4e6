#pragma once

// A text that is empty in almost every entry that has it (a transaction's comment or custom
// fields): one pointer instead of a std::string's 32 bytes, and no allocation while empty, so that
// a large book in memory pays only for the texts it holds. Reads as a const std::string&.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace moxel {

class RareText {
  public:
    RareText() = default;
    RareText(std::string_view text) { assign(text); }
    RareText(const char* text) { assign(text); }
    RareText(const RareText& other) { assign(other.str()); }
    RareText(RareText&&) noexcept = default;
    RareText& operator=(const RareText& other) {
        if (this != &other)
            assign(other.str());
        return *this;
    }
    RareText& operator=(RareText&&) noexcept = default;
    RareText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    RareText& operator=(const char* text) {
        assign(text);
        return *this;
    }
    RareText& operator=(std::string&& text) {
        if (text.empty())
            text_.reset();
        else
            text_ = std::make_unique<std::string>(std::move(text));
        return *this;
    }

    void assign(std::string_view text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            text_->assign(text);
        else
            text_ = std::make_unique<std::string>(text);
    }
    void clear() { text_.reset(); }

    const std::string& str() const { return text_ ? *text_ : emptyText(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return !text_; }
    size_t size() const { return text_ ? text_->size() : 0; }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }

    friend bool operator==(const RareText& a, const RareText& b) { return a.str() == b.str(); }
    friend bool operator==(const RareText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const RareText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const RareText& text) {
        return out << text.str();
    }

  private:
    static const std::string& emptyText() {
        static const std::string empty;
        return empty;
    }
    std::unique_ptr<std::string> text_;  // never an empty string
};

}  // namespace moxel
