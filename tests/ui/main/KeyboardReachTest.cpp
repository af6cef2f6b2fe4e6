// Each page is worked by keyboard alone: from the page a page key shows, Tab goes from the page
// buttons into the page and round every control of it, its main list among them, in the order
// the page reads; Shift+Tab goes the same way back, and no control keeps the focus. A filter
// chip added to the bar takes its place above the list, not after the last button.

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolBar>

#include "SampleBook.h"
#include "ShellFixture.h"
#include "Typist.h"
#include "kit/RunModal.h"
#include "ui/accounting/AccountingView.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/loans/LoansFrame.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/transactions/EditTransactionForm.h"

namespace {

// A control as the tables name it: its object name and the nearest named widget around it.
QString nameOf(const QWidget* widget) {
    if (!widget)
        return QStringLiteral("(none)");
    QString name = widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            return name + QStringLiteral(" in ") + up->objectName();
    return name;
}

QWidget* focused() {
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), key, modifiers);
}

}  // namespace

class KeyboardReachTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;

    void openBook() {
        form = openSampleInActiveWindow(makeBook("Books.mfd"));
        QVERIFY(form);
    }

    QWidget* pageOf(const QString& button) const {
        if (button == "BtOverview")
            return form->FrameOverview;
        if (button == "BtLoans")
            return form->FrameLoans;
        if (button == "BtBudget")
            return form->FrameBudget;
        return form->FrameAccountingView;
    }

    // What Tab reaches of `page`, from the first control in it to the first outside it; fails on
    // a control that keeps the focus or on a page Tab never enters.
    QWidgetList walk(QWidget* page, Qt::KeyboardModifiers modifiers) {
        QWidgetList seen;
        for (int presses = 0; presses < 30 && !page->isAncestorOf(focused()); ++presses)
            press(Qt::Key_Tab, modifiers);
        if (!page->isAncestorOf(focused()))
            return seen;
        while (page->isAncestorOf(focused()) && seen.size() < 100) {
            QWidget* here = focused();
            if (seen.contains(here))
                break;  // round the page without leaving it: checked by the caller
            seen << here;
            press(Qt::Key_Tab, modifiers);
            if (focused() == here)
                break;  // kept: a trap
        }
        return seen;
    }

    static QStringList names(const QWidgetList& widgets) {
        QStringList list;
        for (const QWidget* w : widgets) list << nameOf(w);
        return list;
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() {
        form.reset();
        cleanupHome();
    }

    void tabGoesRoundEveryPage_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Controls Tab must meet in this order, the page's main list among them.
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("list");
        QTest::newRow("overview") << "BtOverview" << int(Qt::Key_1)
                                  << QStringList{"BtView in LeftPanel",
                                                 "TreeView in FrameCurrencies",
                                                 "EdSearch in MainPanel",
                                                 "TreeView in TFrameTransactions",
                                                 "BtAdd in MainPanel",
                                                 "BtExport in MainPanel"}
                                  << "TreeView in TFrameTransactions";
        QTest::newRow("transactions") << "BtTransactions" << int(Qt::Key_2)
                                      << QStringList{"EdFilter in TopPanel",
                                                     "TreeView in FrameAccounts",
                                                     "BtView in TFrameTransactionsView",
                                                     "EdSearch in TFrameTransactionsView",
                                                     "TreeView in TFrameTransactions",
                                                     "BtAdd in TFrameTransactionsView",
                                                     "BtExport in TFrameTransactionsView"}
                                      << "TreeView in TFrameTransactions";
        QTest::newRow("categories")
            << "BtCategories" << int(Qt::Key_3)
            << QStringList{"TreeView in FrameAccounts", "EdSearch in TopPanel",
                           "TreeView in FrameCategories", "BtExport in BottomPanel"}
            << "TreeView in FrameCategories";
        QTest::newRow("calendar") << "BtCalendar" << int(Qt::Key_4)
                                  << QStringList{"TreeView in FrameAccounts",
                                                 "CalendarGrid in FrameCalendar"}
                                  << "CalendarGrid in FrameCalendar";
        QTest::newRow("reports") << "BtReports" << int(Qt::Key_5)
                                 << QStringList{"TreeView in FrameAccounts",
                                                "CBReport in SettingsPanel", "Chart1 in MainPanel",
                                                "TreeView in LegendPanel"}
                                 << "TreeView in LegendPanel";
        QTest::newRow("profit and loss")
            << "BtPnLReport" << int(Qt::Key_6)
            << QStringList{"TreeView in FrameAccounts", "BtView in TopPanel",
                           "Chart1 in ChartPanel", "TreeView in ChartSplitter"}
            << "TreeView in ChartSplitter";
        QTest::newRow("loans") << "BtLoans" << int(Qt::Key_7)
                               << QStringList{"EdSearch in TopPanel", "TreeView in TreePanel",
                                              "BtAdd in BottomPanel",
                                              "TreeView in RepaymentsRegister",
                                              "BtSwitchLegendPanel in Panel3"}
                               << "TreeView in TreePanel";
        QTest::newRow("budget") << "BtBudget" << int(Qt::Key_8)
                                << QStringList{"EdSearch in TopPanel", "TreeView in FrameBudget",
                                               "BtAdd in BottomPanel"}
                                << "TreeView in FrameBudget";
    }

    void tabGoesRoundEveryPage() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QStringList, order);
        QFETCH(QString, list);
        openBook();
        press(Qt::Key(key), Qt::ControlModifier);
        auto* action = form->findChild<QAction*>(button);
        QVERIFY(action->isChecked());
        QWidget* page = pageOf(button);
        QVERIFY(page && page->isVisible());
        // From the page's button, as after a click on it.
        form->ToolBar1->widgetForAction(action)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused() == form->ToolBar1->widgetForAction(action));

        const QWidgetList forward = walk(page, Qt::NoModifier);
        const QStringList seen = names(forward);
        QVERIFY2(!forward.isEmpty(), "Tab never enters the page");
        QVERIFY2(
            !page->isAncestorOf(focused()),
            qPrintable("Tab stays in the page at " + nameOf(focused()) + ": " + seen.join(", ")));
        QVERIFY2(seen.contains(list), qPrintable(seen.join(", ")));
        qsizetype at = -1;
        for (const QString& control : order) {
            const qsizetype next = seen.indexOf(control);
            QVERIFY2(next > at, qPrintable(control + " out of order: " + seen.join(", ")));
            at = next;
        }
        // Every control of the page that takes the focus by Tab is met.
        for (QWidget* control : page->findChildren<QWidget*>())
            if (control->isVisible() && control->isEnabled() &&
                (control->focusPolicy() & Qt::TabFocus) && !control->focusProxy())
                QVERIFY2(forward.contains(control),
                         qPrintable(nameOf(control) + " never reached: " + seen.join(", ")));

        // Shift+Tab goes the same way back.
        const QWidgetList backward = walk(page, Qt::ShiftModifier);
        QWidgetList reversed(forward.rbegin(), forward.rend());
        QCOMPARE(names(backward), names(reversed));
    }

    void aFilterChipTakesItsPlaceAboveTheList() {
        openBook();
        press(Qt::Key_2, Qt::ControlModifier);
        TFrameAccountingView* page = form->FrameAccountingView;
        QVERIFY(page && page->isVisible());
        page->BtExpenseClick(1, "Expense");
        QTRY_VERIFY(page->FiltersPanel->isVisible());
        form->ToolBar1->widgetForAction(form->BtTransactions)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!page->isAncestorOf(focused()));
        const QStringList seen = names(walk(page, Qt::NoModifier));
        const qsizetype list = seen.indexOf("TreeView in TFrameTransactions");
        qsizetype chip = -1;
        for (qsizetype i = 0; i < seen.size(); ++i)
            if (chip < 0 && seen[i].endsWith(" in FrameTag"))
                chip = i;
        QVERIFY2(chip >= 0, qPrintable("no control of the chip reached: " + seen.join(", ")));
        QVERIFY2(list > chip, qPrintable(seen.join(", ")));
        QVERIFY2(seen.indexOf("BtClearFilters in ButtonsPanel") > chip,
                 qPrintable(seen.join(", ")));
        QVERIFY2(seen.indexOf("BtClearFilters in ButtonsPanel") < list,
                 qPrintable(seen.join(", ")));
    }

    // A page key puts the focus in that page's main list, wherever it was.
    void pageKeysPutTheFocusInThePagesMainList_data() { tabGoesRoundEveryPage_data(); }
    void pageKeysPutTheFocusInThePagesMainList() {
        QFETCH(int, key);
        QFETCH(QString, list);
        openBook();
        QVERIFY(typist::stroke(key == Qt::Key_2 ? Qt::Key_3 : Qt::Key_2, Qt::ControlModifier));
        form->ToolBar1->widgetForAction(form->BtOverview)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(nameOf(focused()), nameOf(form->ToolBar1->widgetForAction(form->BtOverview)));
        QVERIFY(typist::stroke(Qt::Key(key), Qt::ControlModifier));
        QTRY_COMPARE(nameOf(focused()), list);
    }

    // Keys typed while the window saves by itself (the autosave, every two minutes, holds the
    // book and disables the page a moment) are the page's as any others: Alt+Insert on the
    // transactions page opens the split editor once the save is done, not nothing with the focus
    // gone from the list, leaving the next Insert to open a plain editor.
    void keysTypedWhileTheWindowSavesByItselfReachThePage() {
        openBook();
        QVERIFY(typist::stroke(Qt::Key_2, Qt::ControlModifier));
        QWidget* list = form->FrameAccountingView->findChild<QWidget*>("TFrameTransactions")
                            ->findChild<QWidget*>("TreeView");
        QTRY_COMPARE(focused(), list);
        // A change, for the autosave to write.
        moxel::Account account;
        account.accountName = "Petty cash";
        account.currencyId = form->Document->currencies->defaultCurrency();
        form->Document->accounts->add(account);
        QStringList opened;
        kit::setNextModalHandler([&](QDialog& dialog) {
            opened << dialog.objectName();
            return int(QDialog::Rejected);
        });
        form->OnAutoSaveTimer();
        QVERIFY(form->IsBusy());
        QVERIFY(typist::stroke(Qt::Key_Insert, Qt::AltModifier));
        QTRY_VERIFY(!form->IsBusy());
        QTRY_COMPARE(opened, QStringList{"TFormSplitTransaction"});
        QTRY_COMPARE(focused(), list);
    }

    // Keys typed while the transaction editor comes up go to its first field, and when it
    // closes the focus is back in the list that opened it, not on a button of the tool bar.
    void aDialogTakesTheKeysTypedAsItOpensAndGivesTheFocusBack() {
        openBook();
        QVERIFY(typist::stroke(Qt::Key_2, Qt::ControlModifier));
        QWidget* list = form->FrameAccountingView->findChild<QWidget*>("TFrameTransactions")
                            ->findChild<QWidget*>("TreeView");
        QVERIFY(list && list->isVisible());
        list->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), list);
        QString description;
        bool typed = false;
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& editor = static_cast<TFormEditTransaction&>(dialog);
            typed = typist::type("Lunch at noon");
            description = editor.EdDescription->text();
            editor.EdWithdrawAmount->setText("12");
            editor.BtOk->click();
            return int(QDialog::Accepted);
        });
        QVERIFY(typist::stroke(Qt::Key_Insert));
        QVERIFY(typed);
        QCOMPARE(description, QString("Lunch at noon"));
        QTRY_VERIFY(!QApplication::activeModalWidget() && form->isActiveWindow());
        QTRY_COMPARE(focused(), list);
    }
};

QTEST_MAIN(KeyboardReachTest)
#include "KeyboardReachTest.moc"
