// Every path that writes the book's data to a file outside the book (a copy of the whole book and
// a printed list among them), reached as a user reaches it: for a user without the export right its command is disabled, and the path behind it
// refuses with the reason and asks for no file even when it is reached anyway; for a user with
// the right the command is offered.

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <functional>

#include "ShellFixture.h"
#include "TeamBook.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "ui/accounting/AccountingView.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/loans/LoansFrame.h"
#include "ui/main/MainForm.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/register/TransactionsView.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportsFrame.h"

namespace {

using Check = std::function<void(QObject* command)>;
// Shows the place of one export on the main window and hands its command to the check, while
// the place is shown (a modal window while it is open).
using Reach = std::function<void(TFormMain&, const Check&)>;

void settle(TFormMain& form) {
    (void)QTest::qWaitFor([&] { return !form.IsBusy(); }, 60000);
    QCoreApplication::processEvents();
}

QObject* exportIn(QWidget* place, const char* name = "BtExport") {
    return place ? place->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

// A page's export button.
Reach onPage(QAction* TFormMain::*page, std::function<QWidget*(TFormMain&)> frame,
             const char* name = "BtExport") {
    return [=](TFormMain& form, const Check& check) {
        (form.*page)->trigger();
        settle(form);
        check(exportIn(frame(form), name));
    };
}

QWidget* accounting(TFormMain& form, QWidget* (*part)(TFrameAccountingView&)) {
    return form.FrameAccountingView ? part(*form.FrameAccountingView) : nullptr;
}

// Focuses the first row of that kind in the frame's lists.
bool focusRowNow(QWidget& frame, int64_t kind) {
    for (kit::NodeTreeView* view : frame.findChildren<kit::NodeTreeView*>())
        for (moxel::Node* row : rowsOf(*view, 100000))
            if (row->kind == kind) {
                chooseRow(*view, *row);
                QCoreApplication::processEvents();
                return true;
            }
    return false;
}

// The same once the page has filled its lists (a page reads the books after it is shown).
bool focusRow(QWidget& frame, int64_t kind) {
    return QTest::qWaitFor([&] { return focusRowNow(frame, kind); }, 10000);
}

// A window that a command of a page opens modally, with its export button.
Reach inWindow(QAction* TFormMain::*page, std::function<QWidget*(TFormMain&)> frame,
               int64_t rowKind, const char* command) {
    return [=](TFormMain& form, const Check& check) {
        (form.*page)->trigger();
        settle(form);
        QWidget* place = frame(form);
        QVERIFY(place && (rowKind == 0 || focusRow(*place, rowKind)));
        bool opened = false;
        kit::setNextModalHandler([&](QDialog& window) {
            opened = true;
            check(exportIn(&window));
            return int(QDialog::Rejected);
        });
        auto* action = place->findChild<QAction*>(QString::fromLatin1(command));
        QVERIFY(action);
        // The page takes the new selection after its change delay.
        QVERIFY(QTest::qWaitFor([&] { return action->isEnabled(); }, 10000));
        action->trigger();
        QVERIFY2(opened, command);
    };
}

}  // namespace

Q_DECLARE_METATYPE(Reach)

class ExportRightTest : public QObject, ShellFixture {
    Q_OBJECT

    TeamBook team;

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void everyExportPathAsksForTheRight_data() {
        QTest::addColumn<Reach>("reach");
        using F = TFormMain;
        auto overview = [](F& f) -> QWidget* { return f.FrameOverview; };
        auto loans = [](F& f) -> QWidget* { return f.FrameLoans; };
        auto budget = [](F& f) -> QWidget* { return f.FrameBudget; };
        auto part = [](QWidget* (*p)(TFrameAccountingView&)) {
            return [p](F& f) { return accounting(f, p); };
        };
        auto transactions =
            part([](TFrameAccountingView& v) -> QWidget* { return v.TransactionsView.get(); });
        auto categories =
            part([](TFrameAccountingView& v) -> QWidget* { return v.CategoriesFrame.get(); });
        auto calendar =
            part([](TFrameAccountingView& v) -> QWidget* { return v.CalendarFrame.get(); });
        auto reports =
            part([](TFrameAccountingView& v) -> QWidget* { return v.ReportsFrame.get(); });
        auto pnl = part([](TFrameAccountingView& v) -> QWidget* { return v.PnLFrame.get(); });

        QTest::newRow("Tools menu")
            << Reach([](F& form, const Check& check) { check(form.BtExport); });
        // The whole book, or a list on paper: no file dialog, print dialog or cloud browser
        // opens for a user without the right.
        auto openingNothing = [](QAction* F::*command) {
            return Reach([command](F& form, const Check& check) {
                bool opened = false;
                kit::setNextModalHandler([&](QDialog&) {
                    opened = true;
                    return int(QDialog::Rejected);
                });
                check(form.*command);
                kit::setTestMode(true);  // the handler, when nothing took it
                QVERIFY(!opened);
            });
        };
        QTest::newRow("File > Save As") << openingNothing(&F::BtSaveAs);
        QTest::newRow("File > Print") << openingNothing(&F::BtPrint);
        QTest::newRow("File > Download from cloud") << openingNothing(&F::BtDownloadFromCloud);
        QTest::newRow("overview page") << onPage(&F::BtOverview, overview);
        QTest::newRow("transactions page") << onPage(&F::BtTransactions, transactions);
        QTest::newRow("categories page") << onPage(&F::BtCategories, categories);
        QTest::newRow("calendar page") << onPage(&F::BtCalendar, calendar);
        QTest::newRow("reports page") << onPage(&F::BtReports, reports);
        QTest::newRow("reports chart") << onPage(&F::BtReports, reports, "BtExportChart");
        QTest::newRow("profit and loss page") << onPage(&F::BtPnLReport, pnl);
        QTest::newRow("profit and loss chart") << onPage(&F::BtPnLReport, pnl, "BtExportChart");
        QTest::newRow("loans page") << onPage(&F::BtLoans, loans);
        QTest::newRow("loan repayments") << Reach([loans](F& form, const Check& check) {
            form.BtLoans->trigger();
            settle(form);
            QVERIFY(focusRow(*loans(form), moxel::EntryType::kLoan));
            // The page takes the new selection after its change delay: then the repayments'
            // add button is offered to both users.
            auto* add = loans(form)->findChild<QAbstractButton*>("BtAddTransaction");
            QVERIFY(add && QTest::qWaitFor([&] { return add->isEnabled(); }, 10000));
            check(exportIn(loans(form), "BtExportTransactions"));
        });
        QTest::newRow("budget page") << onPage(&F::BtBudget, budget);
        QTest::newRow("budget history")
            << inWindow(&F::BtBudget, budget, moxel::EntryType::kBudget, "BtShowTransactions");
        QTest::newRow("transactions window")
            << inWindow(&F::BtBudget, budget, moxel::EntryType::kCategory, "BtShowTransactions");
        QTest::newRow("action log") << Reach([](F& form, const Check& check) {
            bool opened = false;
            kit::setNextModalHandler([&](QDialog& window) {
                opened = true;
                check(exportIn(&window));
                return int(QDialog::Rejected);
            });
            form.BtActionLog->trigger();
            QVERIFY(opened);
        });
    }
    void everyExportPathAsksForTheRight() {
        QFETCH(Reach, reach);
        const QString file = path("Team.mfd");
        QVERIFY(team.make(file));
        const QString target = path("out.csv");

        // Without the right: disabled, and refused when reached anyway.
        auto form = startAs(file, team.clerk);
        QVERIFY(form);
        bool checked = false;
        reach(*form, [&](QObject* command) {
            checked = true;
            QVERIFY(command);
            auto* action = qobject_cast<QAction*>(command);
            auto* button = qobject_cast<QAbstractButton*>(command);
            QVERIFY(!(action ? action->isEnabled() : button->isEnabled()));
            const size_t asked = kit::FileDialog::requests().size();
            kit::FileDialog::setNextFileName(target);
            kit::MessageBox::setNextAnswer(kit::Ok);
            if (action) {
                action->setEnabled(true);
                action->trigger();
            } else {
                button->setEnabled(true);
                button->click();
            }
            QCOMPARE(ShellFixture::lastMessage(),
                     QString("You are not allowed to export from this data base."));
            QCOMPARE(kit::FileDialog::requests().size(), asked);
            QVERIFY(!QFile::exists(target));
        });
        QVERIFY(checked);
        // The file name the refused path never asked for.
        kit::setTestMode(true);
        form.reset();

        // With the right (the built-in user): offered.
        form = startAs(file, moxel::FixedId::kAdministrator);
        QVERIFY(form);
        checked = false;
        reach(*form, [&](QObject* command) {
            checked = true;
            QVERIFY(command);
            auto* action = qobject_cast<QAction*>(command);
            QVERIFY(action ? action->isEnabled()
                           : qobject_cast<QAbstractButton*>(command)->isEnabled());
        });
        QVERIFY(checked);
    }
};

QTEST_MAIN(ExportRightTest)
#include "ExportRightTest.moc"
