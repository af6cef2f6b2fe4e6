// Columns fitted to a list's width: figures shown whole, the free text giving way first, and only
// what is still over behind the horizontal scroll bar.

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "RowTable.h"
#include "kit/ColumnFit.h"
#include "kit/NodeTreeView.h"

using namespace kit;

namespace {

constexpr int kDescription = 9, kDate = 400, kAmount = 403, kBalance = 2056, kProgress = 420;

// A register in small: a free text, a date and two amounts as wide as a large book's.
struct Register {
    NodeTreeView view;

    Register() {
        view.columns().add({kDescription, "Description"});
        view.columns().add({kDate, "Date"});
        view.columns().add({kAmount, "Amount", Qt::AlignRight | Qt::AlignVCenter});
        view.columns().add({kBalance, "Balance", Qt::AlignRight | Qt::AlignVCenter});
        view.hooks().paintCell = [](CellPaint& c) {
            c.p.drawText(c.text, int(c.align),
                         QString::fromUtf8(c.row.textCells[c.tag].text.view()));
        };
        view.setRoot(RowTable{{0,
                               1,
                               {{kDescription, "Groceries for the week, fruit and vegetables"},
                                {kDate, "16 Dec 2026"},
                                {kAmount, "USD -1,234,567,890.12"},
                                {kBalance, "USD -1,234,545,046.22"}}},
                              {0,
                               2,
                               {{kDescription, "Salary"},
                                {kDate, "15 Dec 2026"},
                                {kAmount, "USD 3,200.00"},
                                {kBalance, "USD 23,481.38"}}}}
                         .build());
    }

    // Shown at `width` pixels and laid out, as a page of the window is.
    void show(int width) {
        view.resize(width, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    int size(int tag) const { return view.header()->sectionSize(view.columns().logicalOf(tag)); }
    int need(int tag) { return contentWidths(view)[size_t(view.columns().logicalOf(tag))]; }
    int least() { return leastFlexibleWidth(view, view.columns().logicalOf(kDescription)); }
    int used() const { return view.header()->length(); }
    int room() const { return view.viewport()->width(); }
};

}  // namespace

class ColumnFitTest : public QObject {
    Q_OBJECT

    // How much room a list has: for every column whole, for the figures whole beside the free
    // text at its least, or too little even for that.
    enum Room { kEverything, kFigures, kTooLittle };

  private slots:
    // Wide enough, every column is whole; narrower, the free text gives way down to its least
    // and every figure stays whole; narrower still, the scroll bar takes the rest.
    void figuresStayWholeAndTheFreeTextGivesWay_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("room");
        QTest::newRow("room for everything") << 1400 << int(kEverything);
        QTest::newRow("room for the figures") << 540 << int(kFigures);
        QTest::newRow("too little even for them") << 300 << int(kTooLittle);
    }
    void figuresStayWholeAndTheFreeTextGivesWay() {
        QFETCH(int, width);
        QFETCH(int, room);
        Register list;
        list.show(width);
        fitColumnsToContents(list.view, kDescription);
        for (int figure : {kDate, kAmount, kBalance})
            QVERIFY2(list.size(figure) >= list.need(figure), qPrintable(QString::number(figure)));
        const int figures = list.need(kDate) + list.need(kAmount) + list.need(kBalance);
        QCOMPARE(figures + list.need(kDescription) <= list.room() ? kEverything
                 : figures + list.least() <= list.room()          ? kFigures
                                                                  : kTooLittle,
                 Room(room));
        if (room == kEverything) {
            QCOMPARE(list.size(kDescription), list.need(kDescription));
        } else if (room == kFigures) {
            QVERIFY(list.size(kDescription) < list.need(kDescription));
            QVERIFY(list.size(kDescription) >= list.least());
            QVERIFY(list.used() <= list.room());
        } else {
            QCOMPARE(list.size(kDescription), list.least());
            QVERIFY(list.used() > list.room());
            QTRY_VERIFY(list.view.horizontalScrollBar()->isVisible());
        }
        // The free text keeps its caption and a few characters, not a share of the view.
        QVERIFY(list.least() < list.need(kDescription) / 2);
    }

    // A window made narrower keeps its figures whole, and wider again shows the text whole.
    void aNewWidthIsFittedAgain() {
        Register list;
        list.show(1400);
        fitColumnsToContents(list.view, kDescription);
        QCOMPARE(list.size(kDescription), list.need(kDescription));
        list.view.resize(620, 300);
        QTRY_VERIFY(list.used() <= list.room());
        QVERIFY(list.size(kBalance) >= list.need(kBalance));
        QVERIFY(list.size(kDescription) < list.need(kDescription));
        list.view.resize(1400, 300);
        QTRY_COMPARE(list.size(kDescription), list.need(kDescription));
    }

    // Rows given to a list not yet shown are fitted to its room once it shows.
    void aListFittedBeforeItShowsFitsOnceShown() {
        Register list;
        list.view.resize(540, 300);
        fitColumnsToContents(list.view, kDescription);
        list.show(540);
        QTRY_VERIFY(list.used() <= list.room());
        QVERIFY(list.size(kBalance) >= list.need(kBalance));
    }

    // A bar drawn across its cell fills what room the cell has: it asks for none beyond its
    // caption, and does not push the figures out of sight.
    void aBarAcrossItsCellAsksForNoRoom() {
        Register list;
        list.view.columns().add({kProgress, "Progress"});
        const auto drawText = list.view.hooks().paintCell;
        list.view.hooks().paintCell = [drawText](CellPaint& c) {
            if (c.tag == kProgress)
                c.p.drawRoundedRect(c.text.adjusted(2, 6, -2, -6), 3, 3);
            else
                drawText(c);
        };
        list.show(900);
        fitColumnsToContents(list.view, kDescription);
        QVERIFY(list.need(kProgress) < 150);
        QVERIFY(list.used() <= list.room());
    }

    // A table meant to scroll sideways keeps every column at least as wide as it needs.
    void aTableThatScrollsKeepsItsColumns() {
        Register list;
        list.show(400);
        fitColumnsToContents(list.view, -1, 300, Narrowing::kNone);
        for (int tag : {kDescription, kDate, kAmount, kBalance})
            QVERIFY(list.size(tag) >= list.need(tag));
        QCOMPARE(fittingOf(list.view)->narrowing, Narrowing::kNone);
        list.view.resize(300, 300);
        QCoreApplication::processEvents();
        QVERIFY(list.size(kDescription) >= list.need(kDescription));
    }
};

QTEST_MAIN(ColumnFitTest)
#include "ColumnFitTest.moc"
