#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "rows/CompactText.h"
#include "rows/Node.h"

namespace moxel {
namespace {

using Held = CompactText::Held;

struct Case {
    const char* what;
    std::string_view text;
    Held held;
};

// Around the inline boundary in bytes, UTF-8 letters of two and three bytes among them.
const std::vector<Case>& cases() {
    using namespace std::string_view_literals;
    // Made a byte at a time: GCC 12 warns falsely about operator+ of a long string.
    static const std::string kLong = [] {
        std::string text(300, 'x');
        text.push_back('\xC3');
        text.push_back('\xA9');
        return text;
    }();
    static const std::string kLongWithZero = [] {
        std::string text(20, 'y');
        text.push_back('\0');
        text.push_back('z');
        return text;
    }();
    static const std::vector<Case> all = {
        {"empty", ""sv, Held::kInline},
        {"one byte", "a"sv, Held::kInline},
        {"a zero byte inside", "a\0b"sv, Held::kInline},
        {"14 bytes", "Groceries & co"sv, Held::kInline},
        {"15 bytes", "Groceries & co."sv, Held::kInline},
        {"16 bytes", "Groceries & co.!"sv, Held::kOwned},
        {"15 bytes ending in a two-byte letter", "Rent for Andr\xC3\xA9"sv, Held::kInline},
        {"16 bytes ending in a two-byte letter", "Rent for Andr\xC3\xA9s"sv, Held::kOwned},
        {"a three-byte letter across the boundary", "Rent 12,345.67\xE2\x82\xAC"sv, Held::kOwned},
        {"bytes above 0x7F first", "\u00DCberweisung"sv, Held::kInline},
        {"long", kLong, Held::kOwned},
        {"long with a zero byte", kLongWithZero, Held::kOwned},
    };
    return all;
}

TEST(CompactTextTest, HoldsEveryTextAsGiven) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        for (const CompactText& t : {CompactText(c.text), CompactText(std::string(c.text)), [&] {
                                         CompactText assigned = "something else to replace";
                                         assigned = c.text;
                                         return assigned;
                                     }()}) {
            EXPECT_EQ(t.view(), c.text);
            EXPECT_EQ(t.size(), c.text.size());
            EXPECT_EQ(t.empty(), c.text.empty());
            EXPECT_EQ(t.str(), std::string(c.text));
            EXPECT_EQ(t.held(), c.held);
            EXPECT_EQ(t.blockBytes() > 0, c.held == Held::kOwned);
        }
    }
    EXPECT_EQ(CompactText("Food").view(), "Food");  // from a C string
    EXPECT_TRUE(CompactText().empty());
}

TEST(CompactTextTest, CopiesShareMovesEmptyAndSelfAssignmentKeeps) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        CompactText original(c.text);
        CompactText copy(original);
        EXPECT_EQ(copy, original);
        EXPECT_EQ(copy.sharesWith(original), c.held == Held::kOwned);

        CompactText assigned;
        assigned = copy;
        assigned = assigned;  // self-assignment
        EXPECT_EQ(assigned.view(), c.text);

        // A view of its own bytes, assigned to itself.
        assigned = assigned.view();
        EXPECT_EQ(assigned.view(), c.text);

        CompactText moved(std::move(copy));
        EXPECT_EQ(moved.view(), c.text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
        CompactText moveAssigned = "to be replaced by a text of its own";
        moveAssigned = std::move(moved);
        moveAssigned = std::move(moveAssigned);
        EXPECT_EQ(moveAssigned.view(), c.text);

        // The other copies hold the text after the original goes.
        original = CompactText();
        EXPECT_EQ(assigned.view(), c.text);
        EXPECT_EQ(moveAssigned.view(), c.text);
    }
}

TEST(CompactTextTest, OrdersAsStdString) {
    for (const Case& a : cases()) {
        for (const Case& b : cases()) {
            SCOPED_TRACE(std::string(a.what) + " against " + b.what);
            const std::string sa(a.text), sb(b.text);
            const CompactText ta(sa), tb(sb);
            EXPECT_EQ(ta <=> tb, sa <=> sb);
            EXPECT_EQ(ta == tb, sa == sb);
            EXPECT_EQ(ta < tb, sa < sb);
            EXPECT_EQ(ta <=> sb, sa <=> sb);
            EXPECT_EQ(ta <=> std::string_view(sb), sa <=> sb);
            EXPECT_EQ(ta == sb, sa == sb);
        }
    }
    // Bytes compare unsigned, as std::string's: a letter past ASCII sorts after "z".
    EXPECT_LT(CompactText("z"), CompactText("\xC3\xA9"));
    EXPECT_EQ(CompactText("Food"), "Food");
    EXPECT_NE(CompactText("Food"), "Foo");
}

TEST(CompactTextTest, SharesASharedTextAndOutlivesIt) {
    const std::string longer = "A description longer than fifteen bytes";
    CompactText held;
    {
        SharedText description(longer);
        CompactText t(description);
        EXPECT_EQ(t.held(), Held::kShared);
        EXPECT_EQ(t.view(), longer);
        EXPECT_EQ(t.view().data(), description.view().data());  // no copy of the bytes
        held = t;
        EXPECT_TRUE(held.sharesWith(t));
        CompactText moved(std::move(t));
        EXPECT_EQ(moved.view(), longer);
        EXPECT_TRUE(t.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    }
    EXPECT_EQ(held.view(), longer);
    EXPECT_EQ(held, CompactText(longer));

    // A short one is held inline.
    const CompactText shortOne(SharedText("Rent"));
    EXPECT_EQ(shortOne.held(), Held::kInline);
    EXPECT_EQ(shortOne, "Rent");
    EXPECT_TRUE(CompactText(SharedText()).empty());
}

TEST(CompactTextTest, MarkIsTheHoldersAndNoPartOfTheText) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        CompactText marked(c.text);
        marked.setMark(2);
        EXPECT_EQ(marked.mark(), 2);
        EXPECT_EQ(marked.view(), c.text);
        EXPECT_EQ(marked, CompactText(c.text));    // compared without it
        EXPECT_EQ(CompactText(marked).mark(), 2);  // a copy carries it
        marked = "another text, long enough to take a block";
        EXPECT_EQ(marked.mark(), 2);  // an assignment keeps it
        marked = CompactText(c.text);
        EXPECT_EQ(marked.mark(), 2);
        EXPECT_EQ(marked.view(), c.text);
    }
}

TEST(CompactTextTest, TextCellsKeepTheirKindThroughCopiesAndAssignments) {
    const TextCell entry(TextCell::kEntry, 9, -7, "A category with a long name");
    EXPECT_EQ(entry.kind(), TextCell::kEntry);
    TextCell plain;
    EXPECT_EQ(plain.kind(), TextCell::kPlain);
    plain = entry;
    EXPECT_EQ(plain.kind(), TextCell::kEntry);
    EXPECT_EQ(plain.entryId(), 9);
    EXPECT_EQ(plain.icon(), -7);
    EXPECT_EQ(plain.text, entry.text);
    plain = TextCell{};
    EXPECT_EQ(plain.kind(), TextCell::kPlain);
    EXPECT_TRUE(plain.text.empty());
    TextCell moved(TextCell(TextCell::kEntry, 3, 4, "Food"));
    EXPECT_EQ(moved.kind(), TextCell::kEntry);
    moved.text = "Rent";  // a new text keeps the cell's kind
    EXPECT_EQ(moved.kind(), TextCell::kEntry);
}

// A named text holds any text with the entry it names, in a block its copies share; a text
// assigned to it keeps the entry, and only a whole copy takes another's.
TEST(CompactTextTest, NamedTextsCarryTheirEntryThroughCopiesAndAssignments) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        CompactText named = CompactText::naming(c.text, 41, -3);
        named.setMark(1);
        EXPECT_EQ(named.view(), c.text);
        EXPECT_EQ(named.size(), c.text.size());
        EXPECT_EQ(named.held(), Held::kNamed);
        EXPECT_EQ(named.entryId(), 41);
        EXPECT_EQ(named.entryIcon(), -3);
        EXPECT_EQ(named, CompactText(c.text));  // compared by the text alone

        const CompactText copy(named);
        EXPECT_TRUE(copy.sharesWith(named));
        EXPECT_EQ(copy.mark(), 1);

        // A text given to it, even a view of its own bytes, keeps the entry and the mark.
        CompactText renamed = named;
        renamed = "Another name, long enough to take a block";
        EXPECT_EQ(renamed.entryId(), 41);
        EXPECT_EQ(renamed.entryIcon(), -3);
        EXPECT_EQ(renamed.mark(), 1);
        EXPECT_EQ(copy.view(), c.text);  // the shared block is not written
        renamed = std::string_view(renamed.view()).substr(0, 7);
        EXPECT_EQ(renamed.view(), "Another");
        EXPECT_EQ(renamed.entryId(), 41);
        renamed = copy;
        EXPECT_EQ(renamed.view(), c.text);
        EXPECT_EQ(renamed.entryId(), 41);

        // A plain text given a named one takes its text only; a whole copy takes all.
        CompactText plain("plain");
        plain = named;
        EXPECT_EQ(plain.view(), c.text);
        EXPECT_EQ(plain.entryId(), 0);
        EXPECT_NE(plain.held(), Held::kNamed);
        plain.takeWhole(named);
        EXPECT_TRUE(plain.sharesWith(named));
        EXPECT_EQ(plain.entryIcon(), -3);
        EXPECT_EQ(plain.mark(), 1);
        plain.takeWhole(CompactText("x"));
        EXPECT_EQ(plain.entryId(), 0);
        EXPECT_EQ(plain.mark(), 0);

        // The last share frees the block, whichever goes last.
        CompactText kept;
        {
            const CompactText first = CompactText::naming(c.text, 7, 8);
            kept.takeWhole(first);
        }
        EXPECT_EQ(kept.view(), c.text);
        EXPECT_EQ(kept.entryId(), 7);
    }
}

// The rows of a list share one cell naming an entry; one row's cell given a new text or another
// cell changes that row alone.
TEST(CompactTextTest, ACellSharedByEveryRowChangedOnOne) {
    const TextCell shared(TextCell::kEntry, CompactText::naming("Groceries", 12, 5));
    std::vector<Node> rows;
    for (int i = 0; i < 5; ++i) {
        rows.emplace_back(2000, i + 1);
        rows.back().textCells.try_emplace(406, shared);
    }
    for (const Node& row : rows) EXPECT_TRUE(row.textCells.at(406).text.sharesWith(shared.text));

    rows[1].textCells.at(406).text = "Groceries and household";
    rows[3].textCells[406] = TextCell(TextCell::kEntry, 13, 6, "Rent");
    rows[4].textCells[406] = TextCell{};
    const struct {
        std::string_view text;
        int64_t entryId;
        int64_t icon;
        uint8_t kind;
    } expected[] = {
        {"Groceries", 12, 5, TextCell::kEntry},
        {"Groceries and household", 12, 5, TextCell::kEntry},
        {"Groceries", 12, 5, TextCell::kEntry},
        {"Rent", 13, 6, TextCell::kEntry},
        {"", 0, 0, TextCell::kPlain},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const TextCell& cell = rows[i].textCells.at(406);
        EXPECT_EQ(cell.text.view(), expected[i].text) << i;
        EXPECT_EQ(cell.entryId(), expected[i].entryId) << i;
        EXPECT_EQ(cell.icon(), expected[i].icon) << i;
        EXPECT_EQ(cell.kind(), expected[i].kind) << i;
    }
    EXPECT_TRUE(rows[2].textCells.at(406).text.sharesWith(shared.text));
}

// Copies of one text made and dropped on several threads at once (run under ThreadSanitizer).
TEST(CompactTextTest, CopiesOfOneTextComeAndGoOnManyThreads) {
    for (const Case& c : cases()) {
        const CompactText shared =
            c.held == Held::kOwned
                ? CompactText(c.text)
                : CompactText(SharedText(std::string(c.text) + std::string(20, '-')));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                std::vector<CompactText> copies;
                for (int i = 0; i < 200; ++i) copies.push_back(shared);
                for (const CompactText& copy : copies) ASSERT_EQ(copy, shared);
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(shared.held() != Held::kInline);
    }
}

}  // namespace
}  // namespace moxel
