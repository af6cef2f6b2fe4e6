#pragma once

// Cells that few rows fill (a report's period pairs), held out of line: a row that fills none
// costs a pointer instead of the cells' own 48 bytes, which a long register would pay on every
// row. It reads as NodeCells does; the cells are made on the first write. Reading cells that
// were never written makes nothing, so a row may be read on several threads as before.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "rows/NodeCells.h"

namespace moxel {

template <class V>
class OutOfLineCells {
  public:
    using Cells = NodeCells<V>;
    using key_type = typename Cells::key_type;
    using mapped_type = typename Cells::mapped_type;
    using value_type = typename Cells::value_type;
    using size_type = typename Cells::size_type;
    using iterator = typename Cells::iterator;
    using const_iterator = typename Cells::const_iterator;
    using reverse_iterator = typename Cells::reverse_iterator;
    using const_reverse_iterator = typename Cells::const_reverse_iterator;

    OutOfLineCells() = default;
    OutOfLineCells(const Cells& cells) { *this = cells; }
    OutOfLineCells(Cells&& cells) { *this = std::move(cells); }
    // A copy holds cells of its own, as NodeCells' copy does; none for empty ones.
    OutOfLineCells(const OutOfLineCells& other) { *this = other.view(); }
    OutOfLineCells(OutOfLineCells&& other) noexcept = default;
    OutOfLineCells& operator=(const OutOfLineCells& other) {
        if (this != &other)
            *this = other.view();
        return *this;
    }
    OutOfLineCells& operator=(OutOfLineCells&& other) noexcept = default;
    OutOfLineCells& operator=(const Cells& cells) {
        if (cells.empty())
            cells_.reset();
        else if (cells_)
            *cells_ = cells;
        else
            cells_ = std::make_unique<Cells>(cells);
        return *this;
    }
    OutOfLineCells& operator=(Cells&& cells) {
        if (cells.empty())
            cells_.reset();
        else
            cells_ = std::make_unique<Cells>(std::move(cells));
        return *this;
    }

    // The cells as NodeCells; an empty set of them while none were written.
    const Cells& view() const { return cells_ ? *cells_ : none(); }
    operator const Cells&() const { return view(); }
    // Whether the cells are made: for tests and for counting a row's bytes.
    bool made() const { return cells_ != nullptr; }

    size_t size() const { return cells_ ? cells_->size() : 0; }
    bool empty() const { return size() == 0; }
    void clear() {
        if (cells_)
            cells_->clear();
    }
    void useMemory(std::shared_ptr<CellMemory> memory) {
        if (memory)
            cells().useMemory(std::move(memory));
    }
    void reserve(size_t count) {
        if (count != 0)
            cells().reserve(count);
    }
    void prefetch() const {
        if (cells_)
            cells_->prefetch();
    }

    iterator begin() { return cells_ ? cells_->begin() : iterator(nullptr, 0); }
    iterator end() { return cells_ ? cells_->end() : iterator(nullptr, 0); }
    const_iterator begin() const { return view().begin(); }
    const_iterator end() const { return view().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    iterator lower_bound(int32_t tag) {
        return cells_ ? cells_->lower_bound(tag) : iterator(nullptr, 0);
    }
    const_iterator lower_bound(int32_t tag) const { return view().lower_bound(tag); }
    iterator find(int32_t tag) { return cells_ ? cells_->find(tag) : iterator(nullptr, 0); }
    const_iterator find(int32_t tag) const { return view().find(tag); }
    size_t count(int32_t tag) const { return cells_ ? cells_->count(tag) : 0; }
    bool contains(int32_t tag) const { return count(tag) != 0; }
    V* get(int32_t tag) { return cells_ ? cells_->get(tag) : nullptr; }
    const V* get(int32_t tag) const { return cells_ ? cells_->get(tag) : nullptr; }
    V& at(int32_t tag) {
        if (V* value = get(tag))
            return *value;
        throw std::out_of_range("no cell under the tag");
    }
    const V& at(int32_t tag) const { return const_cast<OutOfLineCells*>(this)->at(tag); }
    V& operator[](int32_t tag) { return cells()[tag]; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(int32_t tag, Args&&... args) {
        return cells().try_emplace(tag, std::forward<Args>(args)...);
    }
    // A hint from these cells before they were made reads as their end.
    template <class... Args>
    iterator emplace_hint(const_iterator hint, int32_t tag, Args&&... args) {
        return cells().emplace_hint(hint, tag, std::forward<Args>(args)...);
    }
    template <class Value>
    std::pair<iterator, bool> insert_or_assign(int32_t tag, Value&& value) {
        return cells().insert_or_assign(tag, std::forward<Value>(value));
    }
    size_t erase(int32_t tag) { return cells_ ? cells_->erase(tag) : 0; }
    // REQUIRES: a cell of these cells.
    iterator erase(const_iterator cell) { return cells_->erase(cell); }

    void swap(OutOfLineCells& other) noexcept { cells_.swap(other.cells_); }

    friend bool operator==(const OutOfLineCells& a, const OutOfLineCells& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const OutOfLineCells& a, const Cells& b) { return a.view() == b; }

  private:
    static const Cells& none() {
        static const Cells empty;
        return empty;
    }
    Cells& cells() {
        if (!cells_)
            cells_ = std::make_unique<Cells>();
        return *cells_;
    }

    std::unique_ptr<Cells> cells_;
};

}  // namespace moxel
