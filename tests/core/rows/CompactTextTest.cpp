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
    EXPECT_EQ(plain.entryId, 9);
    EXPECT_EQ(plain.icon, -7);
    EXPECT_EQ(plain.text, entry.text);
    plain = TextCell{};
    EXPECT_EQ(plain.kind(), TextCell::kPlain);
    EXPECT_TRUE(plain.text.empty());
    TextCell moved(TextCell(TextCell::kEntry, 3, 4, "Food"));
    EXPECT_EQ(moved.kind(), TextCell::kEntry);
    moved.text = "Rent";  // a new text keeps the cell's kind
    EXPECT_EQ(moved.kind(), TextCell::kEntry);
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
