/*
 * Builds a two-level tree of random but repeatable rows and gives a view what it needs to show,
 * filter and sort them. makeRows draws the values, has fillTexts turn dates and amounts into text,
 * and ends with an unfiltered filterRows to fill the visible lists. Sorting reads the number cells
 * for dates and amounts, not their texts, so code that changes a number has to call fillTexts
 * again to keep the display in step. compareRows and rowKey must choose cells by the same rule.
 */
#include "GalleryRows.h"

#include <QDate>
#include <QString>
#include <algorithm>
#include <random>
#include <string_view>

#include "base/DayTime.h"
#include "ui/treeview/GeneralNumber.h"

namespace gallery {

namespace {

const char* const kWords[] = {"rent",  "bread",     "coffee", "train",  "books", "garden",  "Power",
                              "water", "Insurance", "gift",   "cinema", "taxi",  "repairs", "tea"};

// The rows depend on the sequence of draws, so adding or removing one here changes the values of
// the rows that follow.
std::shared_ptr<moxel::Node> makeRow(std::mt19937& random, int64_t id) {
    auto row = std::make_shared<moxel::Node>(2000, id);
    const auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
    row->textCells[kName].text = word() + " " + std::to_string(id);
    row->textCells[kComment].text = word() + ", " + word();
    // Days 19000 to 20999 after 1 January 1970, from January 2022 to June 2027, with a time of day
    // in milliseconds.
    row->numberCells[kDate] = moxel::DayTime::toDateTime(
        {int32_t(19000 + random() % 2000), uint32_t(random() % 86'400'000)});
    // The cast comes before the subtraction because the generator's numbers are unsigned and would
    // wrap instead of going negative. The range is -10000.00 to 9999.99; a draw of 250 gives
    // -9997.50.
    row->numberCells[kAmount] = double(int(random() % 2'000'000) - 1'000'000) / 100.0;
    fillTexts(*row);
    return row;
}

}  // namespace

void fillTexts(moxel::Node& row) {
    if (auto it = row.numberCells.find(kDate); it != row.numberCells.end()) {
        // The time of day is left out of the text, so two rows can show the same date and still
        // sort by time.
        const moxel::DayTime day = moxel::DayTime::fromDateTime(it->second);
        row.textCells[kDate].text =
            QDate(1970, 1, 1).addDays(day.days).toString(Qt::ISODate).toStdString();
    }
    if (auto it = row.numberCells.find(kAmount); it != row.numberCells.end())
        row.textCells[kAmount].text = QString::number(it->second, 'f', 2).toStdString();
}

// Ids follow creation order, with the root at 0: makeRows(3, 2) gives the group 1, its children 2
// and 3, then rows 4 and 5.
std::shared_ptr<moxel::Node> makeRows(int count, int groupSize) {
    std::mt19937 random(1);
    auto root = std::make_shared<moxel::Node>(0, 0);
    int64_t id = 1;
    for (int i = 0; i < count; ++i) {
        auto row = makeRow(random, id++);
        if (i == 0) {
            row->kind = 3;  // a group
            row->textCells[kName].text = "Group of " + std::to_string(groupSize);
            for (int j = 0; j < groupSize; ++j) row->children.push_back(makeRow(random, id++));
        }
        root->children.push_back(row);
    }
    filterRows(*root, {});
    return root;
}

// Rebuilds visibleChildren from children, which stay untouched, so a later, wider filter can bring
// rows back. A row with children is shown even if neither its name nor a child matches.
void filterRows(moxel::Node& root, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    std::vector<moxel::Node*> pending{&root};
    while (!pending.empty()) {
        moxel::Node* node = pending.back();
        pending.pop_back();
        node->visibleChildren.clear();
        for (const auto& child : node->children) {
            if (!child->children.empty())
                pending.push_back(child.get());
            const bool shown = wanted.isEmpty() || !child->children.empty() ||
                               QString::fromUtf8(child->textCells[kName].text.view())
                                   .contains(wanted, Qt::CaseInsensitive);
            if (shown)
                node->visibleChildren.push_back(child);
        }
    }
}

// A missing number counts as 0 and a missing text as empty. Byte order puts "Power 7" before
// "books 2", and "tea 10" before "tea 9". Ids from makeRows are unique, so two different rows of
// one tree never compare as equal.
int compareRows(const moxel::Node& a, const moxel::Node& b, int tag) {
    int order = 0;
    if (tag == kDate || tag == kAmount) {
        const auto x = a.numberCells.find(tag), y = b.numberCells.find(tag);
        const double u = x == a.numberCells.end() ? 0 : x->second;
        const double v = y == b.numberCells.end() ? 0 : y->second;
        order = u < v ? -1 : u > v ? 1 : 0;
    } else {
        const auto x = a.textCells.find(tag), y = b.textCells.find(tag);
        const std::string_view none;
        order = (x == a.textCells.end() ? none : x->second.text.view())
                    .compare(y == b.textCells.end() ? none : y->second.text.view());
    }
    if (order != 0)
        return order < 0 ? -1 : 1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

}  // namespace gallery

namespace gallery {

// The id goes into tie to settle equal values, as the last step of compareRows does.
kit::RowOrder::Key rowKey(const moxel::Node& row, int tag) {
    kit::RowOrder::Key key;
    key.tie = row.id;
    if (tag == kDate || tag == kAmount) {
        if (auto it = row.numberCells.find(tag); it != row.numberCells.end())
            key.number = it->second;
    } else if (auto it = row.textCells.find(tag); it != row.textCells.end()) {
        key.text = it->second.text;
    }
    return key;
}

}  // namespace gallery
