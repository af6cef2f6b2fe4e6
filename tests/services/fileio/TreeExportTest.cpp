/*
 * Checks how a tree of rows is flattened to CSV: a header of the visible columns, then each row
 * before its children. The nodes are built by hand, and the fixture holds the root, the columns
 * and the callback that names categories. The last test goes through a real file to check its name
 * and bytes.
 */
#include <gtest/gtest.h>

#include "TempFile.h"
#include "TreeExport.h"
#include "format/Codes.h"

namespace moxel {
namespace {

using Lines = std::vector<std::string>;

// Builds a detached node. It does not set `parent` or `children`, so a test that needs them links
// them itself.
Node::Ptr row(int64_t kind, int64_t id, std::map<int32_t, std::string> texts,
              NodeCells<double> numbers = {}) {
    auto node = std::make_shared<Node>(kind, id);
    for (const auto& [tag, text] : texts) node->textCells[tag].text = text;
    node->numberCells = std::move(numbers);
    return node;
}

class TreeExportTest : public ::testing::Test {
  protected:
    TreeExportTest() {
        // Stands in for the book's category paths: 5000 is "Food" and any other id is
        // "Food:Fruit".
        texts.categoryPath = [](int64_t id) {
            return id == 5000 ? std::string("Food") : "Food:Fruit";
        };
        // Made in this order; the user may since have dragged them elsewhere on screen.
        columns = {{9, "Name", true},
                   {403, "Amount", true},
                   {405, "Comment", false},
                   {419, "=Payee", true}};
    }
    TreeExportTexts texts;
    std::vector<TreeExportColumn> columns;
    Node root{0, 0};
};

TEST_F(TreeExportTest, WritesEveryRowDepthFirst) {
    auto food = row(EntryType::kCategory, 5000, {{9, "Food"}, {403, "-10.00"}}, {{403, -10.0}});
    auto fruit = row(EntryType::kCategory, 5001, {{9, "Fruit"}, {403, "-4.00"}}, {{403, -4.0}});
    auto other = row(EntryType::kCategory, 0, {{9, "Other"}});
    // The row has id 0, so there is no category to look up: its path is built from the parent's,
    // giving "Food:Other". Fruit needs no parent pointer because its path comes from its id.
    other->parent = food.get();
    food->children = {fruit, other};
    // A category row with id 0 and no parent is written as "Other", whatever its own text says.
    auto loose = row(EntryType::kCategory, 0, {{9, "x"}});
    auto text = row(2000, 7, {{9, "a;b"}, {419, "@Shop"}, {405, "hidden"}});
    root.children = {food, loose, text};
    EXPECT_EQ(TreeCsvLines(root, columns, texts),
              (Lines{"Name;Amount;'=Payee", "Food;-10.00;", "Food:Fruit;-4.00;", "Food:Other;;",
                     "Other;;", "\"a;b\";;'@Shop"}));
}

TEST_F(TreeExportTest, EmptyTreesAndColumns) {
    EXPECT_EQ(TreeCsvLines(root, columns, texts), (Lines{"Name;Amount;'=Payee"}));
    // A header and two rows, each without cells, make three empty lines.
    root.children = {row(2000, 1, {}), row(2000, 2, {})};
    EXPECT_EQ(TreeCsvLines(root, {}, texts), (Lines{"", "", ""}));
    // Two empty cells first in four visible columns: two delimiters first, three in all.
    columns[2].visible = true;
    columns[0].caption = "";
    root.children = {row(2000, 1, {{419, "p"}})};
    EXPECT_EQ(TreeCsvLines(root, columns, texts), (Lines{";Amount;Comment;'=Payee", ";;;p"}));
}

TEST_F(TreeExportTest, WritesAUtf8FileWithCsvExtension) {
    test::TempFolder folder;
    root.children = {row(2000, 1, {{9, "caf\xC3\xA9"}})};
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The extension is added unless the name already ends in .csv in any case. Another extension
    // is kept and followed by it, so the caller needs `written` to know where the file went.
    for (const Case& c : {Case{"list", "list.csv"}, Case{"list.txt", "list.txt.csv"},
                          Case{"List.CsV", "List.CsV"}}) {
        std::string written;
        ASSERT_TRUE(ExportTreeToCsv(root, columns, texts, folder.file(c.chosen), written).ok());
        EXPECT_EQ(written, folder.file(c.written));
        EXPECT_EQ(test::TempFolder::read(written),
                  "\xEF\xBB\xBFName;Amount;'=Payee\r\ncaf\xC3\xA9;;\r\n");
    }
}

}  // namespace
}  // namespace moxel
