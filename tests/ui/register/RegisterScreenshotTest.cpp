// Pictures of the register grouped by date and by category, the split editor, the batch editor
// and the templates list, light and dark, at the default size and at font size 11, written under
// the build folder for people to look at; nothing compares them.

#include <QDialog>
#include <QDir>
#include <QTest>

#include "BesideProgram.h"
#include "RegisterBook.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/BatchEditForm.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/register/TemplatesForm.h"
#include "ui/register/TransactionsFrame.h"

// Fills a fresh book with made-up transactions, then goes through two font sizes and two styles,
// saving five pictures for each pair, twenty in all. The register is a frame, shown and grabbed
// directly. The dialogs are modal, so grabNext has to set its handler before each Execute, and the
// picture is taken while that call runs.
class RegisterScreenshotTest : public QObject {
    Q_OBJECT

    QDir folder{
        QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string())};
    std::unique_ptr<RegisterBook> book;

    // A grabbing answer for the next modal dialog: its picture, then Cancel.
    void grabNext(const QString& name) {
        // The name is captured by value because callers pass a temporary string that is gone when
        // the handler runs.
        kit::setNextModalHandler([this, name](QDialog& dialog) -> int {
            // Grows only the side that is too small: 400x300 with a hint of 500x200 becomes
            // 500x300.
            dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
            dialog.show();
            // The handler returns an int, so QVERIFY, which returns nothing, cannot stand here; a
            // failed save only warns.
            if (!dialog.grab().save(folder.filePath(name)))
                qWarning("cannot write %s", qPrintable(name));
            return int(QDialog::Rejected);
        });
    }

  private slots:
    void initTestCase() {
        static TFormResources resources;
        folder.mkpath(".");
    }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<RegisterBook>();
        QVERIFY(book->doc);
        const char* names[] = {"Bread", "Milk", "Apples", "Salary", "Rent", "Coffee"};
        // Each name keeps its own day and category: Milk, at i = 1, 7, 13 and 19, is always one
        // day before kDay and under food. Amounts run from 5 to 79.75, and five rows are
        // uncleared.
        for (int i = 0; i < 24; ++i)
            book->add(names[i % 6], 5 + i * 3.25, RegisterBook::kDay - i % 6,
                      i % 6 == 3 ? book->salary : (i % 2 ? book->food : book->fruit), i % 6 == 3,
                      i % 5 == 0 ? moxel::kStatusUncleared : moxel::kStatusCleared);
    }
    void cleanup() {
        // The loop in pictures ends on the dark style; putting it back here also covers a test
        // that stopped early.
        AppSettings::ApplyStyle(false);
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void pictures() {
        auto& ini = AppSettings::GetIniFile();
        // Added once for all rounds; the split editor is rejected each time, so the id serves the
        // next round too.
        const int64_t shopping = book->add("Shopping", 60, RegisterBook::kDay, book->food);
        for (const int size : {10, 11})
            for (const bool dark : {false, true}) {
                AppSettings::SetFontSize(ini, size);
                AppSettings::ApplyStyle(dark);
                const QString suffix =
                    QStringLiteral("%1-%2.png").arg(dark ? "dark" : "light").arg(size);
                for (const auto& [grouping, name] :
                     {std::pair{int64_t(0), "register-by-date-"},
                      std::pair{int64_t(4), "register-by-category-"}}) {
                    TFrameTransactions frame;
                    frame.ApplyTexts();
                    frame.SetDocument(book->doc);
                    frame.resize(1100, 700);
                    frame.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&frame));
                    book->reload(frame, grouping);
                    // Follows reload, since only rows already in the tree can be expanded.
                    frame.TreeView->expandAll();
                    QVERIFY(frame.grab().save(folder.filePath(name + suffix)));
                }
                {
                    TFormSplitTransaction editor(nullptr);
                    grabNext("split-editor-" + suffix);
                    editor.Execute(book->doc, shopping);
                }
                {
                    auto rows = book->rows({9, 403});
                    // These are bare pointers into the tree, so rows must outlive Execute.
                    std::vector<moxel::Node*> selected;
                    for (const auto& day : rows->children)
                        for (const auto& row : day->children) selected.push_back(row.get());
                    TFormBatchEdit editor(nullptr);
                    grabNext("batch-editor-" + suffix);
                    editor.Execute(book->doc, selected);
                }
                {
                    TFormTemplates list(nullptr);
                    grabNext("templates-" + suffix);
                    list.Execute(book->doc);
                }
            }
        AppSettings::SetFontSize(ini, 10);
    }
};

QTEST_MAIN(RegisterScreenshotTest)
#include "RegisterScreenshotTest.moc"
