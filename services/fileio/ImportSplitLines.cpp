/*
 * Packs the lines of a split as they are added and hands them back as views or as values. add
 * joins a line's account, category and project into one key, looks it up in a map and stores each
 * new combination once; memos go end to end into one string. done drops the map and the key when
 * the split is read, after which the lines still read as before. The views point into this
 * object's strings, so they must not outlive it or a later add.
 */
#include "ImportSplitLines.h"

namespace moxel {

namespace {

constexpr size_t kLengthBytes = 4;

// The length before each part keeps the keys distinct: "ab" with "c" and "a" with "bc" would
// otherwise join to the same text.
void appendPart(std::string& into, std::string_view part) {
    const auto length = static_cast<uint32_t>(part.size());
    for (size_t i = 0; i < kLengthBytes; ++i) into.push_back(static_cast<char>(length >> (8 * i)));
    into += part;
}

uint32_t lengthAt(std::string_view text, size_t at) {
    uint32_t length = 0;
    // Each byte passes through unsigned char, so that one of 0x80 or more is not taken as
    // negative.
    for (size_t i = 0; i < kLengthBytes; ++i)
        length |= uint32_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
    return length;
}

}  // namespace

ImportSplitLine::ImportSplitLine(double amount, std::string_view account, std::string_view category,
                                 std::string_view project, std::string_view memo)
    : amount(amount) {
    texts_.reserve(account.size() + category.size() + project.size() + memo.size());
    texts_ += account;
    ends_[0] = static_cast<uint32_t>(texts_.size());
    texts_ += category;
    ends_[1] = static_cast<uint32_t>(texts_.size());
    texts_ += project;
    ends_[2] = static_cast<uint32_t>(texts_.size());
    texts_ += memo;
}

std::string_view ImportSplitLine::part(int index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    const size_t end = index == 3 ? texts_.size() : ends_[index];
    return std::string_view(texts_).substr(begin, end - begin);
}

ImportSplitLines::ImportSplitLines(std::initializer_list<ImportSplitLine> lines) {
    for (const ImportSplitLine& line : lines)
        add(line.amount, line.account(), line.category(), line.project(), line.memo());
    done();
}

ImportSplitLines::ImportSplitLines(const ImportSplitLines& other)
    : lines_(other.lines_), targets_(other.targets_), memos_(other.memos_) {
    // The map's keys are views into the other object's targets, so they cannot be copied and are
    // made anew over our own. A finished source has no map, and its copy gets none.
    if (!other.byTarget_.empty())
        index();
}

ImportSplitLines& ImportSplitLines::operator=(const ImportSplitLines& other) {
    if (this != &other) {
        // Copied in full before anything here changes: if the copy throws, this object keeps its
        // lines.
        ImportSplitLines copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void ImportSplitLines::index() {
    byTarget_.clear();
    for (size_t i = 0; i < targets_.size(); ++i)
        byTarget_.emplace(targets_[i], static_cast<uint32_t>(i));
}

void ImportSplitLines::add(double amount, std::string_view account, std::string_view category,
                           std::string_view project, std::string_view memo) {
    // Made in the same room each time: most lines name a target met before.
    key_.clear();
    appendPart(key_, account);
    appendPart(key_, category);
    appendPart(key_, project);
    uint32_t target = 0;
    if (const auto found = byTarget_.find(key_); found != byTarget_.end()) {
        target = found->second;
    } else {
        target = static_cast<uint32_t>(targets_.size());
        targets_.push_back(key_);
        // The view must be of the stored text, not of key_, which the next add overwrites.
        byTarget_.emplace(targets_.back(), target);
    }
    memos_ += memo;
    // Memos "ab", "" and "cde" end at 2, 2 and 5, so the second reads as empty and the third from
    // 2 to 5.
    lines_.push_back({amount, target, static_cast<uint32_t>(memos_.size())});
}

void ImportSplitLines::done() {
    byTarget_ = {};
    key_ = {};
    lines_.shrink_to_fit();
    memos_.shrink_to_fit();
}

std::string_view ImportSplitLines::memo(size_t line) const {
    const size_t begin = line == 0 ? 0 : lines_[line - 1].memoEnd;
    return std::string_view(memos_).substr(begin, lines_[line].memoEnd - begin);
}

std::string_view ImportSplitLines::targetPart(size_t target, int index) const {
    const std::string_view key = targets_[target];
    size_t at = 0;
    // Steps over the parts before the wanted one. With an empty account and category "Food", the
    // category's length stands at 4 and its text at 8.
    for (int i = 0; i < index; ++i) at += kLengthBytes + lengthAt(key, at);
    return key.substr(at + kLengthBytes, lengthAt(key, at));
}

ImportSplitLine ImportSplitLines::operator[](size_t line) const {
    const size_t t = target(line);
    return ImportSplitLine(amount(line), account(t), category(t), project(t), memo(line));
}

namespace {

// Compares line by line as values, so the order in which targets were numbered does not matter.
template <class Lines>
bool sameLines(const ImportSplitLines& a, const Lines& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace

bool operator==(const ImportSplitLines& a, const ImportSplitLines& b) {
    return sameLines(a, b);
}

bool operator==(const ImportSplitLines& a, const std::vector<ImportSplitLine>& b) {
    return sameLines(a, b);
}

}  // namespace moxel
