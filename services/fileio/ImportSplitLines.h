#pragma once

// The lines of a split transaction of a QIF file: what differs from line to line (the record of
// the split holds what its lines share). Kept small, for a split may have a million lines:
//   line    := amount:f64 target:u32 memoEnd:u32
//   target  := the other account, the category and the class of a line, held once for all the
//              lines that name the same three
//   memos   := every line's memo, one after another; a line's ends at its memoEnd
// A line of an amount alone takes 16 bytes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace moxel {

// One line as a value: what a caller reads of a line, and what tests compare.
class ImportSplitLine {
  public:
    ImportSplitLine() = default;
    ImportSplitLine(double amount, std::string_view account, std::string_view category,
                    std::string_view project, std::string_view memo);

    double amount = 0.0;  // signed: negative is money out

    std::string_view account() const { return part(0); }   // the other account of a transfer
    std::string_view category() const { return part(1); }  // a path, levels joined by ":"
    std::string_view project() const { return part(2); }   // the QIF class
    std::string_view memo() const { return part(3); }      // the line's own description

    friend bool operator==(const ImportSplitLine&, const ImportSplitLine&) = default;

  private:
    std::string_view part(int index) const;

    std::string texts_;             // account, category, project and memo one after another
    uint32_t ends_[3] = {0, 0, 0};  // where the first three end in texts_
};

class ImportSplitLines {
  public:
    ImportSplitLines() = default;
    ImportSplitLines(std::initializer_list<ImportSplitLine> lines);
    ImportSplitLines(const ImportSplitLines& other);
    ImportSplitLines& operator=(const ImportSplitLines& other);
    ImportSplitLines(ImportSplitLines&&) noexcept = default;
    ImportSplitLines& operator=(ImportSplitLines&&) noexcept = default;

    void add(double amount, std::string_view account, std::string_view category,
             std::string_view project, std::string_view memo);
    // Drops what only add needs: once the split is read.
    void done();

    size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    double amount(size_t line) const { return lines_[line].amount; }
    std::string_view memo(size_t line) const;
    // The line's target: an index below targets().
    size_t target(size_t line) const { return lines_[line].target; }
    size_t targets() const { return targets_.size(); }
    std::string_view account(size_t target) const { return targetPart(target, 0); }
    std::string_view category(size_t target) const { return targetPart(target, 1); }
    std::string_view project(size_t target) const { return targetPart(target, 2); }

    ImportSplitLine operator[](size_t line) const;
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ImportSplitLine;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ImportSplitLine;
        const_iterator() = default;
        const_iterator(const ImportSplitLines* lines, size_t at) : lines_(lines), at_(at) {}
        ImportSplitLine operator*() const { return (*lines_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

      private:
        const ImportSplitLines* lines_ = nullptr;
        size_t at_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, lines_.size()}; }

    friend bool operator==(const ImportSplitLines& a, const ImportSplitLines& b);
    friend bool operator==(const ImportSplitLines& a, const std::vector<ImportSplitLine>& b);

  private:
    struct Line {
        double amount;
        uint32_t target;
        uint32_t memoEnd;
    };
    std::string_view targetPart(size_t target, int index) const;
    void index();

    std::vector<Line> lines_;
    // Each target's three texts, each after its length (u32, little-endian): a deque, so that
    // the index below may point into them as more are added.
    std::deque<std::string> targets_;
    std::string memos_;
    std::unordered_map<std::string_view, uint32_t> byTarget_;  // while lines are added
    std::string key_;                                          // room for add's key
};

}  // namespace moxel
