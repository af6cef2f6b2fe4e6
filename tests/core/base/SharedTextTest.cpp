// Shared texts: one record per distinct text, freed with its last holder; compared as strings.
// The suite named Parallel... makes, copies and drops texts on several threads at once; CI runs
// it under ThreadSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/SharedText.h"

namespace moxel {
namespace {

// The texts compared the way std::string compares them, whichever kind the other side is.
void expectOrdered(const SharedText& a, std::string_view b) {
    const std::strong_ordering expected = std::string_view(a.str()) <=> b;
    const std::string bString(b);
    const SharedText bShared(b);
    SCOPED_TRACE(
        std::string("'").append(a.str()).append("' against '").append(bString).append("'"));
    EXPECT_EQ(a <=> bShared, expected);
    EXPECT_EQ(a <=> bString, expected);
    EXPECT_EQ(a <=> b, expected);
    EXPECT_EQ(bShared <=> a, 0 <=> expected);
    EXPECT_EQ(bString <=> a, 0 <=> expected);
    const bool equal = expected == 0;
    EXPECT_EQ(a == bShared, equal);
    EXPECT_EQ(a == bString, equal);
    EXPECT_EQ(a == b, equal);
    EXPECT_EQ(bString == a, equal);
    EXPECT_EQ(b == a, equal);
    EXPECT_EQ(a != bShared, !equal);
    EXPECT_EQ(a < bShared, expected < 0);
    if (bString.find('\0') == std::string::npos) {
        EXPECT_EQ(a == bString.c_str(), equal);
        EXPECT_EQ(bString.c_str() == a, equal);
        EXPECT_EQ(a <=> bString.c_str(), expected);
    }
}

TEST(SharedTextTest, ComparesAsItsBytesWithEveryKindOfString) {
    const std::vector<std::string> texts = {
        "",    "a",   "b",  "ab", "Payment 1", "Payment 10", "Payment 2",
        "a much longer text than fits in a string's own bytes",
        "\xff", "\x7f", std::string("a\0b", 3), std::string("a\0c", 3)};
    for (const std::string& left : texts)
        for (const std::string& right : texts)
            expectOrdered(SharedText(left), right);
    std::vector<SharedText> sorted(texts.begin(), texts.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i].str(), expected[i]);
}

TEST(SharedTextTest, TheEmptyTextHoldsNothing) {
    const size_t before = SharedText::pooledTexts();
    for (const SharedText& empty :
         {SharedText(), SharedText(""), SharedText(std::string()), SharedText(std::string_view())}) {
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_STREQ(empty.c_str(), "");
        EXPECT_EQ(empty.str(), "");
        EXPECT_EQ(empty, SharedText());
    }
    SharedText text("Rent");
    EXPECT_FALSE(text.empty());
    text.clear();
    EXPECT_TRUE(text.empty());
    text = "Rent";
    text = "";
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(SharedText::pooledTexts(), before);
}

// Values of one text, however made, share its record; it leaves the pool with its last holder.
TEST(SharedTextTest, EqualTextsShareOneRecordUntilTheLastHolderGoes) {
    const size_t before = SharedText::pooledTexts();
    const std::string long_text = "a text longer than the fifteen bytes a string holds inline";
    {
        SharedText a(long_text);
        const char* record = a.c_str();
        EXPECT_EQ(SharedText::pooledTexts(), before + 1);
        SharedText b{std::string_view(long_text)};
        SharedText c(long_text.c_str());
        SharedText d = a;
        SharedText e;
        e = long_text;
        SharedText f = std::move(d);
        EXPECT_TRUE(d.empty());  // a move leaves it empty
        for (const SharedText* same : {&b, &c, &e, &f})
            EXPECT_EQ(same->c_str(), record);
        EXPECT_EQ(SharedText::pooledTexts(), before + 1);

        SharedText other("Groceries");
        EXPECT_EQ(SharedText::pooledTexts(), before + 2);
        EXPECT_NE(other, a);
        other = a;  // "Groceries" has no holder left
        EXPECT_EQ(other.c_str(), record);
        EXPECT_EQ(SharedText::pooledTexts(), before + 1);
        a = "Rent";
        b.clear();
        c = SharedText();
        EXPECT_EQ(f, e);
        EXPECT_EQ(SharedText::pooledTexts(), before + 2);
    }
    EXPECT_EQ(SharedText::pooledTexts(), before);
    // A text made again after its record went is pooled afresh.
    SharedText again(long_text);
    EXPECT_EQ(again, long_text);
    EXPECT_EQ(SharedText::pooledTexts(), before + 1);
}

// The bytes live in the record itself: every length, including those around where a string
// keeps its bytes inline, reads back whole and terminated, and equal texts share one record.
TEST(SharedTextTest, TextsOfEveryLengthReadBackWholeFromOneRecord) {
    const size_t before = SharedText::pooledTexts();
    const std::vector<std::string> texts = {
        "a",
        std::string(15, 'x'),
        std::string(16, 'x'),
        std::string(17, 'x'),
        std::string(4096, 'y'),
        "Caf\xc3\xa9 \xe2\x82\xac 5 \xf0\x9f\x8d\x95",  // UTF-8 of two, three and four bytes
        std::string("nul\0inside", 10),
        std::string(1, '\0')};
    {
        std::vector<SharedText> held;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text.size());
            SharedText shared(text);
            EXPECT_EQ(shared.view(), text);
            EXPECT_EQ(shared.size(), text.size());
            EXPECT_EQ(shared.str(), text);
            EXPECT_EQ(std::string(shared.c_str(), shared.size()), text);
            EXPECT_EQ(shared.c_str()[text.size()], '\0');
            EXPECT_FALSE(shared.empty());
            const SharedText again(std::string_view(text.data(), text.size()));
            EXPECT_EQ(again.c_str(), shared.c_str());
            EXPECT_EQ(again.identity(), shared.identity());
            EXPECT_NE(shared.identity(), nullptr);
            held.push_back(shared);
        }
        EXPECT_EQ(SharedText::pooledTexts(), before + texts.size());
        // A text that is a prefix of another, or differs in its last byte, has a record of its
        // own.
        for (size_t i = 0; i < held.size(); ++i)
            for (size_t j = 0; j < held.size(); ++j)
                EXPECT_EQ(held[i].identity() == held[j].identity(), i == j) << i << " " << j;
        EXPECT_EQ(SharedText().identity(), nullptr);
    }
    EXPECT_EQ(SharedText::pooledTexts(), before);
}

// Enough texts to grow the pool's tables several times, then dropped in an order that leaves
// holes in every run of slots: each text left must still find its one record.
TEST(SharedTextTest, ManyTextsStayFoundAsOthersAreDropped) {
    const size_t before = SharedText::pooledTexts();
    const int count = 20000;
    auto textOf = [](int i) { return "Payment " + std::to_string(i); };
    std::vector<SharedText> held;
    for (int i = 0; i < count; ++i) held.emplace_back(textOf(i));
    EXPECT_EQ(SharedText::pooledTexts(), before + count);
    for (int i = 0; i < count; i += 3) held[static_cast<size_t>(i)].clear();
    for (int i = 1; i < count; i += 7) held[static_cast<size_t>(i)].clear();
    size_t left = 0;
    for (int i = 0; i < count; ++i) {
        const SharedText& kept = held[static_cast<size_t>(i)];
        if (kept.empty())
            continue;
        ++left;
        SharedText found(textOf(i));
        ASSERT_EQ(found.c_str(), kept.c_str()) << textOf(i);
    }
    EXPECT_EQ(SharedText::pooledTexts(), before + left);
    held.clear();
    EXPECT_EQ(SharedText::pooledTexts(), before);
}

// Threads make values of the same texts and of their own, copy them among themselves and drop
// them: every value keeps its text, equal texts share one record, and every record is freed.
TEST(ParallelSharedTextTest, ThreadsMakeCopyAndDropTextsAtOnce) {
    const size_t before = SharedText::pooledTexts();
    std::vector<SharedText> shared;
    for (int i = 0; i < 40; ++i) shared.emplace_back("Shared " + std::to_string(i));
    const int threads = 8;
    std::vector<std::vector<SharedText>> kept(threads);
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            std::vector<SharedText>& mine = kept[static_cast<size_t>(w)];
            for (int round = 0; round < 2000; ++round) {
                const size_t pick = static_cast<size_t>(round * 7 + w) % shared.size();
                // The same texts, made afresh and copied from the values every thread reads.
                SharedText made("Shared " + std::to_string(pick));
                SharedText copied = shared[pick];
                EXPECT_EQ(made.c_str(), copied.c_str());
                // Texts that come and go, each made by several threads at about the same time.
                SharedText passing("Passing " + std::to_string(round % 64));
                SharedText own("Own " + std::to_string(w) + " " + std::to_string(round % 50));
                mine.push_back(passing);
                mine.push_back(own);
                if (mine.size() > 16)
                    mine.erase(mine.begin(), mine.begin() + 8);
            }
        });
    }
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < threads; ++w)
        for (const SharedText& text : kept[static_cast<size_t>(w)]) {
            EXPECT_TRUE(text.view().starts_with("Passing ") || text.view().starts_with("Own "));
            EXPECT_EQ(SharedText(text.str()).c_str(), text.c_str());
        }
    kept.clear();
    shared.clear();
    EXPECT_EQ(SharedText::pooledTexts(), before);
}

}  // namespace
}  // namespace moxel
