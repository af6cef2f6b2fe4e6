// The model's sort by keys read once per row: whatever route it takes (a list already in the
// order asked, its exact reverse, or neither), the order is the plain stable sort's, with pinned
// rows in their places.

#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "kit/NodeModel.h"

using namespace kit;

namespace {

constexpr int kNumber = 400;
constexpr int kText = 9;
constexpr int kTie = 401;

// A row's key: its number, text and tie cells; the text is a view into the row's own cell.
RowOrder::Key keyOf(const moxel::Node& row, int) {
    const double* number = row.numberCells.get(kNumber);
    const double* tie = row.numberCells.get(kTie);
    const auto text = row.textCells.find(kText);
    return {number ? *number : 0,
            text == row.textCells.end() ? std::string_view() : text->second.text.view(),
            tie ? static_cast<int64_t>(*tie) : 0};
}

bool keyLess(const RowOrder::Key& a, const RowOrder::Key& b) {
    if (a.number != b.number)
        return a.number < b.number;
    if (const int c = a.text.compare(b.text); c != 0)
        return c < 0;
    return a.tie < b.tie;
}

struct Cells {
    double number;
    std::string text;
    int64_t tie;
};
// The cells of the row at place i of n.
using Shape = std::function<Cells(int i, int n)>;

const std::map<QString, Shape>& shapes() {
    static const std::map<QString, Shape> all = {
        {"rising", [](int i, int) { return Cells{double(i), "", 0}; }},
        {"falling", [](int i, int n) { return Cells{double(n - i), "", 0}; }},
        {"rising in runs of equal keys", [](int i, int) { return Cells{double(i / 7), "", 0}; }},
        {"falling in runs of equal keys",
         [](int i, int n) { return Cells{double((n - i) / 7), "", 0}; }},
        // Equal numbers; the texts, then the ties, decide, falling as a whole with equal runs.
        {"falling by text and tie in runs",
         [](int i, int n) {
             const int j = n - i;
             return Cells{1, std::string(1, char('a' + j / 60 % 26)) + std::to_string(j / 60),
                          (j / 3) % 20};
         }},
        {"rising by text, then a step back",
         [](int i, int n) {
             return Cells{0, std::to_string(100000 + (i == n / 3 ? i - 2 : i)), 0};
         }},
        {"all equal", [](int, int) { return Cells{5, "same", 1}; }},
        {"shuffled",
         [](int i, int) {
             std::mt19937 random(static_cast<unsigned>(i) * 2654435761u);
             return Cells{double(random() % 40), std::string(1, char('a' + random() % 3)),
                          int64_t(random() % 3)};
         }},
        // No number is less or greater than NaN: the plain sort's result is whatever it makes of
        // that, and a pass over neighbours must not claim to know better.
        {"falling with a NaN",
         [](int i, int n) {
             return Cells{i == n / 2 ? std::numeric_limits<double>::quiet_NaN() : double(n - i),
                          "", 0};
         }},
        {"rising with a NaN",
         [](int i, int n) {
             return Cells{i == n / 2 ? std::numeric_limits<double>::quiet_NaN() : double(i), "",
                          0};
         }},
    };
    return all;
}

}  // namespace

class NodeModelKeyedSortTest : public QObject {
    Q_OBJECT

  private slots:
    void keyedSortIsThePlainStableSort_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("pinned");
        for (const auto& [name, shape] : shapes())
            for (const int count : {3000, 5})
                for (const bool ascending : {true, false})
                    for (const bool pinned : {false, true})
                        QTest::addRow("%s, %d rows, %s%s", qPrintable(name), count,
                                      ascending ? "ascending" : "descending",
                                      pinned ? ", pinned rows" : "")
                            << name << count << ascending << pinned;
    }
    void keyedSortIsThePlainStableSort() {
        QFETCH(QString, shape);
        QFETCH(int, count);
        QFETCH(bool, ascending);
        QFETCH(bool, pinned);
        auto root = std::make_shared<moxel::Node>(0, 0);
        for (int i = 0; i < count; ++i) {
            const bool pin = pinned && (i == 0 || i == count / 2 + 1 || i == count - 1);
            auto row = std::make_shared<moxel::Node>(pin ? -6 : 1, i + 1);
            const Cells cells = shapes().at(shape)(i, count);
            row->numberCells[kNumber] = cells.number;
            row->numberCells[kTie] = static_cast<double>(cells.tie);
            row->textCells[kText].text = cells.text;
            root->children.push_back(row);
            root->visibleChildren.push_back(row);
        }
        const std::vector<moxel::Node::Ptr> original = root->visibleChildren;
        RowOrder order;
        order.pinned = [](const moxel::Node& row, int) { return row.kind < 0; };
        order.key = keyOf;

        // The plain definition: a stable sort of the free rows, pinned rows in their places.
        std::vector<moxel::Node::Ptr> free;
        for (const auto& row : original)
            if (row->kind >= 0)
                free.push_back(row);
        std::stable_sort(free.begin(), free.end(), [&](const auto& a, const auto& b) {
            return ascending ? keyLess(keyOf(*a, kNumber), keyOf(*b, kNumber))
                             : keyLess(keyOf(*b, kNumber), keyOf(*a, kNumber));
        });
        std::vector<int64_t> expected;
        auto next = free.begin();
        for (const auto& row : original) expected.push_back(row->kind < 0 ? row->id : (*next++)->id);

        // Sorted when the list is first met, and when the order is asked of a list already met.
        const auto shownIds = [&](const NodeModel& model) {
            std::vector<int64_t> ids;
            for (const auto& row : model.rowsOf(*root)) ids.push_back(row->id);
            return ids;
        };
        const Qt::SortOrder asked = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        const Qt::SortOrder other = ascending ? Qt::DescendingOrder : Qt::AscendingOrder;
        for (const bool sortFirst : {true, false}) {
            root->visibleChildren = original;
            NodeModel model;
            if (sortFirst)
                model.sortBy(kNumber, asked, order);
            model.setRoot(root);
            if (!sortFirst)
                model.sortBy(kNumber, asked, order);
            QCOMPARE(shownIds(model), expected);
            if (shape.contains(QLatin1String("NaN")))
                continue;  // with a NaN the keys are no order: where it lands depends on the path
            // The other way and back: equal keys keep their order through both, so the rows come
            // back as they were; on the way each list is the exact reverse of the one asked.
            model.sortBy(kNumber, other, order);
            model.sortBy(kNumber, asked, order);
            QCOMPARE(shownIds(model), expected);
        }
    }
};

QTEST_MAIN(NodeModelKeyedSortTest)
#include "NodeModelKeyedSortTest.moc"
