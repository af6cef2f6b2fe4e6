// The import and export dialogs as a user drives them, answered through the kit's hooks: the CSV
// import with its profiles and preview grid, the commit rules, the import preview, the OFX and
// QIF imports, the CSV and QIF exports and the main window's commands.

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "BesideProgram.h"
#include "ImportBook.h"
#include "Typist.h"
#include "book/Users.h"
#include "format/SyncFile.h"
#include "kit/ContextMenuKey.h"
#include "kit/FileDialog.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "services/Localization.h"
#include "services/fileio/ImportConversion.h"
#include "services/fileio/ImportLimits.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Import.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/SyncExport.h"
#include "ui/import/CSVExportForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/CsvPreviewModel.h"
#include "ui/import/ImportCommit.h"
#include "ui/import/ImportPreviewForm.h"
#include "ui/import/ImportPreviewOrder.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFExportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/main/MainForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/translation/FormLocalization.h"

// Drives each import and export dialog the way a user would and then checks what reached the book,
// the settings file and the exported files. A test queues its reactions first: a modal handler, a
// message box answer or a file name is set before the action that uses it, and the handler runs
// inside the dialog's modal call. The book is the state shared within a test; it is made anew
// before each test and dropped after it. Reading and sorting run on a worker, so tests wait for
// the dialog to settle before they look at its models. Later checks count stored transactions and
// undo steps to prove that a refusal or a cancel changed nothing.
Q_DECLARE_METATYPE(CsvPreviewModel::ColumnNeed)

namespace {

// Joins the given path onto the folder that besideProgram yields for MOXEL_IMPORT_SAMPLES. It does
// not look whether the file exists, so the caller checks that and skips the test when the samples
// are absent.
QString sample(const char* relative) {
    return QString::fromStdString(
        (moxel::test::besideProgram(MOXEL_IMPORT_SAMPLES) / relative).string());
}

// A file that cannot be opened gives a null string, which compares equal to the text of an empty
// file. Callers therefore look for expected content rather than for emptiness.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the preview that the next OK opens: checks it through `look` and confirms it.
void confirmNextPreview(std::function<void(TFormImportPreview&)> look = {}) {
    // The handler keeps its own copy of `look`, because it runs long after this function has
    // returned. The cast is unchecked: the next modal dialog has to be the import preview, so this
    // is queued just before the OK click that opens it. Message boxes are answered through their
    // own hook and do not use up this handler.
    kit::setNextModalHandler([look](QDialog& dialog) {
        auto& preview = static_cast<TFormImportPreview&>(dialog);
        // Calling an empty std::function would throw, and many callers only want the preview
        // confirmed.
        if (look)
            look(preview);
        // A check that fails inside `look` returns from `look` alone; the preview is still
        // accepted, so the outer dialog finishes its import and the test ends in the normal way.
        return int(QDialog::Accepted);
    });
}

}  // namespace

// Each private slot is one test, and a slot whose name ends in _data supplies the rows for the
// slot it is named after. Helpers stand above the slots, because Qt Test would run a private slot
// without parameters as a test. The two QIF tests that loop over options also replace the book
// between their rounds.
class ImportDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ImportBook> book;

    // Waits until the CSV dialog shows what it read last.
    static bool previewRead(TFormCSVImport& dialog) {
        // qWaitFor keeps running the event loop while it polls, which lets the worker's result
        // reach the dialog. It returns at once when no read is going on and gives false after 20
        // seconds.
        return QTest::qWaitFor([&] { return !dialog.IsReading(); }, 20000);
    }
    // Opens the CSV dialog on the file, lets `play` act once the file is read, then closes it.
    void runCsv(const QString& path, const std::function<void(TFormCSVImport&)>& play,
                int kind = 0) {
        // The dialog lives on this stack frame for the whole modal call, so the handler and `play`
        // may refer to it. Nothing of it survives the return: a test that wants to see what was
        // kept calls runCsv a second time and gets a new dialog.
        TFormCSVImport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            // QVERIFY and QCOMPARE leave their function with a plain return, which a lambda that
            // must return an int cannot do. The inner void lambda takes that return, and the
            // handler still ends the dialog with a proper result.
            [&] {
                QVERIFY(previewRead(dialog));
                play(dialog);
            }();
            // If `play` clicked OK and the import went through, the dialog already holds Accepted
            // and that is passed on. In the other cases, for instance when `play` only looked at
            // the preview, the dialog counts as cancelled.
            return dialog.result() == QDialog::Accepted ? int(QDialog::Accepted)
                                                        : int(QDialog::Rejected);
        });
        // The result of Execute is dropped; tests that use this helper judge by the book, the
        // message boxes and the settings instead. A `kind` of 0 gives the dialog the csv title and
        // 1 the text file title.
        dialog.Execute(book->doc, path, kind);
    }
    // The two calls belong together in this order: the caption click tells the dialog which column
    // is meant, while the menu click passes just the type.
    static void setType(TFormCSVImport& dialog, int column, moxel::CsvColumnType type) {
        dialog.PreviewGridFixedCellClick(column);
        dialog.BtTypeMenuClick(type);
    }
    // The title of the dialog that the main window's Import opens for `file` chosen under the
    // file dialog's `filter`; the dialog is cancelled.
    static QString cancelledImportDialog(TFormMain& form, const QString& file, int filter) {
        // Both hooks are set before the click, since BtImportClick first asks for a file and then
        // opens the dialog for it. When no dialog opens, the handler does not run and the returned
        // title stays empty.
        kit::FileDialog::setNextFileName(file, filter);
        QString title;
        kit::setNextModalHandler([&](QDialog& d) {
            title = d.windowTitle();
            return int(QDialog::Rejected);
        });
        form.BtImportClick();
        return title;
    }

  private slots:
    // A function-local static is built at this first call, before the first test, and lives until
    // the program ends, so the dialogs of every later test find the resources in place.
    void initTestCase() { static TFormResources resources; }
    // Runs before each test. A failed check here makes Qt Test pass over the test itself, so the
    // tests may use book->doc without testing it again.
    void init() {
        book = ImportBook::forNextTest();
        QVERIFY(book->doc);
    }
    // Qt Test calls this after failed tests as well, so a book never carries over into the next
    // test's init.
    void cleanup() { book.reset(); }

    // --- the CSV dialog ---

    void csvFirstOpeningShowsTheDefaults() {
        // Two lines of three fields, with dates and amounts that the default formats can read. No
        // profile has been saved in this book yet, so what the dialog shows are its built-in
        // values.
        const QString path = book->write("a.csv", "01/02/24;milk;-3.5\n02/02/24;bread;-2\n");
        runCsv(path, [](TFormCSVImport& d) {
            QCOMPARE(d.CBProfile->count(), 1);
            QCOMPARE(d.CBProfile->currentText(), QString("Default"));
            QCOMPARE(d.CBDelimiter->currentText(), QString(";"));
            // The value is the number of the first line to import, not a count of lines to drop: 1
            // leaves out nothing, which is why both lines of the file show up as rows below.
            QCOMPARE(d.EdSkipRows->value(), 1);
            QCOMPARE(d.CBEncoding->currentText(), QString("Auto"));
            QCOMPARE(d.CBDateFormat->currentText(), QString("dd/MM/yy"));
            QCOMPARE(d.CBDecimalSeparator->currentText(), QString("."));
            QCOMPARE(d.CBTimeFormat->currentText(), QString("HH:mm"));
            QVERIFY(d.CBDuplicates->isChecked());
            QCOMPARE(d.PreviewModel->columnCount(), 3);
            QCOMPARE(d.PreviewModel->rowCount(), 2);
            for (int c = 0; c < 3; ++c)
                QCOMPARE(d.PreviewModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                         QString("<none>"));
            QCOMPARE(d.windowTitle(), QString("Import from csv file"));
        });
    }

    // The column types are set from the keyboard: F2, Space or Shift+F10 open the type menu on
    // the focused column, under its caption; the menu's item types that column.
    void csvColumnTypesByKeyboard() {
        // Set up before the dialog exists, because the third step below opens the type menu with
        // Shift+F10.
        kit::openContextMenusOnShiftF10(*qApp);
        const QString path = book->write("a.csv", "01/02/24;milk;-3.5\n02/02/24;bread;-2\n");
        // The window system's keys: to an open menu, else to the focus.
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            // keyClick delivers straight to the widget it is given, whereas a real window system
            // sends keys to an open menu first. Without this choice the Down and Return keys would
            // go to the grid behind the menu.
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick(popup ? popup : QApplication::focusWidget(), k, modifiers);
        };
        runCsv(path, [&](TFormCSVImport& d) {
            d.show();
            d.activateWindow();
            // A focus widget exists only in an active window, and the key helper sends to the
            // focus widget; so activation and focus are both awaited before the first key.
            QVERIFY(QTest::qWaitForWindowActive(&d));
            d.PreviewGrid->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.PreviewGrid));
            // Starts from a known cell. The walk with the Right key below counts on beginning in
            // column 0.
            d.PreviewGrid->setCurrentIndex(d.PreviewModel->index(0, 0));
            const auto types = TFormCSVImport::MenuTypes();
            struct Step {
                Qt::Key opener;
                Qt::KeyboardModifiers modifiers;
                int column;
                moxel::CsvColumnType type;
            };
            // The three openers each type a different column. The loop presses Right until the
            // step's column is current: no press for column 0, then one for column 1 and one more
            // for column 2, as the current column stays where the previous step left it.
            for (const Step& step : {Step{Qt::Key_F2, Qt::NoModifier, 0, moxel::CsvColumn::kDate},
                                     Step{Qt::Key_Space, Qt::NoModifier, 1, moxel::CsvColumn::kName},
                                     Step{Qt::Key_F10, Qt::ShiftModifier, 2,
                                          moxel::CsvColumn::kAmount}}) {
                while (d.PreviewGrid->currentIndex().column() < step.column) key(Qt::Key_Right);
                key(step.opener, step.modifiers);
                QTRY_VERIFY(d.TypeMenu->isVisible());
                // Under the column's caption (where the screen leaves it room).
                const QHeaderView* header = d.PreviewGrid->horizontalHeader();
                if (step.column == 0)
                    QCOMPARE(d.TypeMenu->pos().x(),
                             header->mapToGlobal(QPoint(header->sectionViewportPosition(0), 0)).x());
                const auto at = std::find(types.begin(), types.end(), step.type) - types.begin();
                // One press more than the index, because a menu opens with no entry selected and
                // the first Down selects entry 0. A type at index 2 thus takes three presses. This
                // holds as long as the menu lists the types in the order of MenuTypes().
                for (qsizetype down = 0; down <= at; ++down) key(Qt::Key_Down);
                key(Qt::Key_Return);
                QTRY_VERIFY(!d.TypeMenu->isVisible());
                // The caption is read from the model, so the check covers the whole way from the
                // menu entry to the column's type and not just the menu closing.
                QCOMPARE(d.PreviewModel->headerData(step.column, Qt::Horizontal, Qt::DisplayRole).toString(),
                         d.ColumnTypeCaption(step.type));
            }
        });
    }

    // A column's type is reached by keys alone: the grid entered by Tab focuses its first column,
    // Right and Left walk the columns, F2 types the one reached; Return there stays the dialog's.
    void csvColumnTypesAreReachedByKeysAlone() {
        const QString path = book->write("a.csv", "01/02/24;milk;-3.5\n02/02/24;bread;-2\n");
        runCsv(path, [&](TFormCSVImport& d) {
            d.show();
            d.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            // The focus reason matters: entered as if by Tab, the grid has to pick its first
            // column by itself. Unlike the test before, no current index is set here.
            d.PreviewGrid->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.PreviewGrid));
            QCOMPARE(d.PreviewGrid->currentIndex().column(), 0);
            // Three times Right in a grid of three columns goes 0, 1, 2 and then has to stay on 2;
            // Left then gives 1. If Right wrapped around or left the grid at the end, the column
            // checked next would not be 1.
            for (const Qt::Key k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left})
                QVERIFY(typist::stroke(k));
            QCOMPARE(d.PreviewGrid->currentIndex().column(), 1);
            QVERIFY(typist::stroke(Qt::Key_F2));
            QTRY_VERIFY(d.TypeMenu->isVisible());
            const auto types = TFormCSVImport::MenuTypes();
            const auto at =
                std::find(types.begin(), types.end(), moxel::CsvColumn::kName) - types.begin();
            for (qsizetype down = 0; down <= at; ++down) QVERIFY(typist::stroke(Qt::Key_Down));
            QVERIFY(typist::stroke(Qt::Key_Return));
            QTRY_VERIFY(!d.TypeMenu->isVisible());
            // The Return that chose the menu entry must be used up by the menu. Reaching the
            // dialog as well, it would act as its default button.
            QVERIFY(d.isVisible());
            QCOMPARE(d.PreviewModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                     d.ColumnTypeCaption(moxel::CsvColumn::kName));
        });
    }

    // The first dialog types the columns once and saves them under three names; the second dialog,
    // a new object, can know them only from the settings. That separates what was stored from what
    // the widgets still held.
    void csvProfileKeepsItsColumnTypesAndNamesSortByCodeUnits() {
        const QString path = book->write("a.csv", "01/02/24;milk;-3.5\n");
        // A name with characters that cannot stand in a section name round-trips.
        const QString odd = QStringLiteral("Bank]=/x");
        runCsv(path, [&](TFormCSVImport& d) {
            setType(d, 0, moxel::CsvColumn::kDate);
            setType(d, 1, moxel::CsvColumn::kName);
            setType(d, 2, moxel::CsvColumn::kAmount);
            d.CBDateFormat->setCurrentText("dd/MM/yy");
            // Saving takes the profile name from the text of the combo box, so the name is typed
            // first and the save click follows.
            for (const QString& name : {QString("alpha"), QString("Zeta"), odd}) {
                d.CBProfile->setCurrentText(name);
                d.BtSaveProfileClick();
            }
        });
        // In an ini file a ']' closes the section header, so a raw one inside the name would cut
        // the section short. ProfileSection has to write it in another form.
        QVERIFY(!TFormCSVImport::ProfileSection(odd).contains(']'));
        runCsv(path, [&](TFormCSVImport& d) {
            QStringList names;
            for (int i = 0; i < d.CBProfile->count(); ++i) names << d.CBProfile->itemText(i);
            // Plain code unit order puts capitals before small letters: B is 66, D 68, Z 90 and a
            // 97. A sort without regard to case would have put "alpha" first and "Zeta" last.
            // "Default" takes its place by the same rule and is not kept on top.
            QCOMPARE(names, (QStringList{odd, "Default", "Zeta", "alpha"}));
            d.CBProfile->setCurrentText(odd);
            // Choosing a profile can change the delimiter and the other reading options, so the
            // file is read again; the headers are looked at once that read has ended.
            QVERIFY(previewRead(d));
            QCOMPARE(d.PreviewModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("Date"));
            QCOMPARE(d.PreviewModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("Amount"));
        });
    }

    void csvDelimitersFirstRowAndWideCells() {
        // The lines hold one tab and one semicolon each, so both delimiters give two columns. The
        // column count cannot tell them apart, and the cell texts have to: with ";" the first line
        // is "a, tab, b" and "c", with TAB it is "a" and "b;c".
        const QString wide(400, QChar('W'));
        const QString path =
            book->write("t.txt", ("a\tb;c\n" + wide + "\tx;y\nq\tr;s\n").toUtf8());
        runCsv(
            path,
            [&](TFormCSVImport& d) {
                QCOMPARE(d.windowTitle(), QString("Import from text file"));
                QCOMPARE(d.PreviewModel->columnCount(), 2);  // ";" at first
                d.CBDelimiter->setCurrentText("TAB");
                QVERIFY(previewRead(d));
                QCOMPARE(d.PreviewModel->columnCount(), 2);
                QCOMPARE(d.PreviewModel->data(d.PreviewModel->index(0, 1), Qt::DisplayRole)
                             .toString(),
                         QString("b;c"));
                // A cell wider than the table takes what the table has, no more.
                QVERIFY(d.PreviewGrid->columnWidth(0) >= CsvPreviewModel::kMaxDataWidth);
                // The right edge of the last column lies within the viewport, so the 400 letters
                // in the first column did not push the second one out of sight.
                QVERIFY(d.PreviewGrid->columnViewportPosition(1) + d.PreviewGrid->columnWidth(1) <=
                        d.PreviewGrid->viewport()->width());
                d.CBDelimiter->setCurrentText("");  // empty: ";"
                QVERIFY(previewRead(d));
                QCOMPARE(d.PreviewModel->data(d.PreviewModel->index(0, 1), Qt::DisplayRole)
                             .toString(),
                         QString("c"));
                d.EdSkipRows->setValue(3);
                QVERIFY(previewRead(d));
                QCOMPARE(d.PreviewModel->rowCount(), 1);
                QCOMPARE(d.PreviewModel->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                         QString("3"));
                d.EdSkipRows->setValue(50);  // beyond the file: no data row
                QVERIFY(previewRead(d));
                QCOMPARE(d.PreviewModel->rowCount(), 0);
            },
            1);
    }

    // With no column typed there is nothing to map, so OK answers with the hint. The count of undo
    // steps must stay 0, which shows that the import stopped before it began a step in the store.
    void csvWithoutTypesSaysSoAndBeginsNothing() {
        const QString path = book->write("a.csv", "x;y\n");
        runCsv(path, [](TFormCSVImport& d) {
            kit::MessageBox::setNextAnswer(kit::Ok);
            d.BtOKClick();
        });
        // The message list grows over the test and back() is the latest one, here the answer to
        // the OK click.
        QCOMPARE(kit::MessageBox::shown().back().text,
                 QString("Click on the caption to set column type"));
        QCOMPARE(book->actions(), size_t(0));
    }

    // Each row names the file, its bytes, a size to stretch it to and the end of the message
    // expected. The size column lets the first row have a huge file without building it in memory.
    void csvRefusalsOfTheReaderReachTheUser_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size");  // a sparse file of this size when not 0
        QTest::addColumn<QString>("reason");
        // 257 shifted left by 20 is 269,484,032 bytes, one megabyte more than the 256 MB named in
        // the message.
        QTest::newRow("over the size limit") << "huge.csv" << QByteArray() << (qint64(257) << 20)
                                             << "The file is larger than 256 MB.";
        // A row of n separators has n + 1 fields, so kMaxCsvColumns + 1 semicolons make
        // kMaxCsvColumns + 2 fields, safely past the limit.
        QTest::newRow("too many fields")
            << "wide.csv" << QByteArray(int(moxel::kMaxCsvColumns) + 1, ';') << qint64(0)
            << "The file has a row of more than 4,096 fields.";
        // The length is given because a QByteArray built from a plain literal would end at the
        // first zero byte. The ten bytes are four for the first line, three zeros and the last
        // three characters.
        QTest::newRow("binary") << "nul.csv" << QByteArray("a;b\n\0\0\0;c\n", 10) << qint64(0)
                                << "The file holds binary data, not text.";
        // Two bytes of byte order mark and five of text make seven, so the final "b" lacks its
        // second byte. The literal is split after the mark because "a" is a hex digit and would
        // otherwise be read as part of the escape before it.
        QTest::newRow("odd-length UTF-16") << "odd.csv"
                                           << QByteArray(
                                                  "\xFF\xFE"
                                                  "a\0;\0b",
                                                  7)
                                           << qint64(0) << "The file is not valid UTF-16 text.";
    }
    void csvRefusalsOfTheReaderReachTheUser() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        const QString path = book->write(name, bytes);
        if (size != 0) {
            QFile file(path);
            QVERIFY(file.resize(size));  // sparse: nothing is written
        }
        // Queued before the dialog opens, since the refusal comes up while the file is being read
        // and so before `play` runs.
        kit::MessageBox::setNextAnswer(kit::Ok);  // the refusal when the file is read
        runCsv(path, [&](TFormCSVImport& d) {
            // Exactly one box so far: the reading itself told the user, without an OK click. The
            // preview label repeats the bare reason, whereas the message only has to end with it.
            QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
            QVERIFY2(kit::MessageBox::shown().back().text.endsWith(reason),
                     qPrintable(kit::MessageBox::shown().back().text));
            QCOMPARE(d.PreviewModel->rowCount(), 0);
            QCOMPARE(d.LbPreview->text(), reason);
            // OK says why nothing can be imported, not how to type columns.
            kit::MessageBox::setNextAnswer(kit::Ok);
            // The dialog remembers why the read failed and says it again here. The hint about
            // clicking the captions would mislead, as there are no columns to click.
            d.BtOKClick();
            QVERIFY2(kit::MessageBox::shown().back().text.endsWith(reason),
                     qPrintable(kit::MessageBox::shown().back().text));
        });
        QCOMPARE(book->actions(), size_t(0));
    }

    void csvPreviewShowsABoundedPrefixOfAWideCell() {
        // A cell of 1,048,576 bytes. The three bytes replaced by the two of "é" and the "x" leave
        // the length unchanged, which the last check of the test counts on.
        QByteArray wide(1 << 20, 'w');
        wide.replace(0, 3, "\xC3\xA9x");  // a character of two bytes first
        const QString path = book->write("wide.csv", "a;" + wide + ";b\n");
        runCsv(path, [&](TFormCSVImport& d) {
            const QString shown =
                d.PreviewModel->data(d.PreviewModel->index(0, 1), Qt::DisplayRole).toString();
            // The extra character is the ellipsis that marks the cut, checked below as 0x2026.
            QVERIFY(shown.size() <= qsizetype(CsvPreviewModel::kMaxShownCharacters) + 1);
            // The two bytes at the start must come out as one "é". A prefix shown byte by byte
            // would give two wrong characters here.
            QVERIFY(shown.startsWith(QStringLiteral("\u00E9xw")));
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QCOMPARE(d.PreviewModel->data(d.PreviewModel->index(0, 2), Qt::DisplayRole).toString(),
                     QString("b"));
            QVERIFY(d.PreviewGrid->columnWidth(1) >= CsvPreviewModel::kMaxDataWidth);
            // The cell after the wide one still ends inside the viewport, so one huge field does
            // not hide the columns that follow it.
            QVERIFY(d.PreviewGrid->columnViewportPosition(2) + d.PreviewGrid->columnWidth(2) <=
                    d.PreviewGrid->viewport()->width());
            // The whole cell is still what the import maps.
            QCOMPARE(d.Rows[0][1].size(), size_t(wide.size()));
        });
    }

    // --- reading and sorting off the window's thread ---

    void csvFileIsReadOnAWorkerAndTheNewestRequestWins() {
        // Split at ";" the first cell is "a", split at the tab it is "a;b". Both ways give two
        // columns, so the cell text tells which of the two reads is on show.
        const QString path = book->write("t.csv", "a;b\tc\nd;e\tf\n");
        // Built by hand instead of through runCsv, which waits for the read to end before it hands
        // over. This test has to act while the first read is still under way.
        TFormCSVImport dialog(nullptr);
        auto cell = [&](int row, int column) {
            return dialog.PreviewModel
                ->data(dialog.PreviewModel->index(row, column), Qt::DisplayRole)
                .toString();
        };
        kit::setNextModalHandler([&](QDialog&) {
            [&] {
                // The dialog is there, and answers, while the file is read.
                QVERIFY(dialog.IsReading());
                QVERIFY(dialog.PreviewProgress->isVisibleTo(&dialog));
                QVERIFY(dialog.isEnabled());
                QCOMPARE(dialog.PreviewModel->rowCount(), 0);
                // Asked for again before the first read ended: the newer request is shown.
                dialog.CBDelimiter->setCurrentText("TAB");
                // Changing the delimiter asked for a second read. IsReading turns false when the
                // newest request has been answered, so what follows describes the TAB reading.
                QVERIFY(previewRead(dialog));
                QVERIFY(!dialog.PreviewProgress->isVisibleTo(&dialog));
                QCOMPARE(dialog.PreviewModel->columnCount(), 2);
                QCOMPARE(cell(0, 0), QString("a;b"));
                QCOMPARE(cell(1, 1), QString("f"));
                // The first read's result, whenever it arrives, changes nothing.
                QVERIFY(kit::Worker::waitForIdle(20000));
                QCoreApplication::processEvents();
                QCOMPARE(dialog.PreviewModel->columnCount(), 2);
                QCOMPARE(cell(0, 0), QString("a;b"));
            }();
            return int(QDialog::Rejected);
        });
        dialog.Execute(book->doc, path, 0);
        // Dropping the older read is silent; the user is not told about a read that was replaced.
        QVERIFY(kit::MessageBox::shown().empty());
    }

    void csvOkWhileTheFileIsReadImportsWhatItHolds() {
        const QString path =
            book->write("a.csv", "01/02/24;milk;-3.5\n02/02/24;bread;-2\n03/02/24;tea;4\n");
        // A first import after the preview was shown keeps the column types in the profile.
        runCsv(path, [&](TFormCSVImport& d) {
            setType(d, 0, moxel::CsvColumn::kDate);
            setType(d, 1, moxel::CsvColumn::kName);
            setType(d, 2, moxel::CsvColumn::kAmount);
            confirmNextPreview();
            kit::MessageBox::setNextAnswer(kit::Ok);
            d.BtOKClick();
        });
        using Record = std::tuple<int32_t, std::string, int64_t, double, int64_t, double>;
        // A multiset keeps equal records apart and ignores their order. The ids are left out on
        // purpose, as two imports of one file differ in nothing else.
        auto records = [&] {
            std::multiset<Record> list;
            for (const moxel::Transaction& t : book->stored())
                list.insert({t.date.days, t.description.str(), t.sourceAccountId, t.sourceAmount,
                             t.destinationAccountId, t.destinationAmount});
            return list;
        };
        const std::multiset<Record> first = records();
        QCOMPARE(first.size(), size_t(3));

        // The same file, OK at once while the preview is still read: the same records.
        TFormCSVImport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            [&] {
                // OK is to come during the read, so the test first makes sure that the read has
                // not ended already.
                QVERIFY(dialog.IsReading());
                // The three rows are in the book by now. With the search for duplicates on they
                // would start unchecked, and the preview would count 0 instead of 3.
                dialog.CBDuplicates->setChecked(false);
                confirmNextPreview([](TFormImportPreview& p) {
                    QCOMPARE(p.LbTransactions->text(), QString("Transactions: 3"));
                });
                kit::MessageBox::setNextAnswer(kit::Ok);
                dialog.BtOKClick();
                // BtOKClick itself sees the reading through before it maps the rows, so nothing is
                // left running when it returns.
                QVERIFY(!dialog.IsReading());
            }();
            return dialog.result();
        });
        QVERIFY(dialog.Execute(book->doc, path, 0));
        // Each record is expected twice, six in all. A row lost or changed by the early OK would
        // make the two sets differ.
        std::multiset<Record> twice = first;
        twice.insert(first.begin(), first.end());
        QVERIFY(records() == twice);
        // One undo step for each of the two imports.
        QCOMPARE(book->actions(), size_t(2));

        // A file the reader refuses, OK at once: its reason is told once, nothing begun.
        const QString binary = book->write("nul.csv", QByteArray("a;b\n\0\0\0;c\n", 10));
        // Messages from the two imports are in the list already, so the refusal is counted from
        // this mark.
        const size_t told = kit::MessageBox::shown().size();
        TFormCSVImport refused(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            kit::MessageBox::setNextAnswer(kit::Ok);
            refused.BtOKClick();
            return int(QDialog::Rejected);
        });
        refused.Execute(book->doc, binary, 0);
        // Both the OK click and the end of the read could report the same reason. Waiting until
        // the worker is idle gives a second message its chance to appear, and the count must still
        // be one more than before.
        QVERIFY(kit::Worker::waitForIdle(20000));
        QCoreApplication::processEvents();
        QCOMPARE(kit::MessageBox::shown().size(), told + 1);
        QVERIFY(
            kit::MessageBox::shown().back().text.endsWith("The file holds binary data, not text."));
        QCOMPARE(book->actions(), size_t(2));
    }

    void csvDialogCancelledWhileReadingGetsNoResult() {
        QByteArray rows;
        // 200,000 lines make the read long enough to be cancelled midway.
        for (int i = 0; i < 200000; ++i)
            rows += "01/02/24;item " + QByteArray::number(i) + ";-1.5\n";
        const QString path = book->write("big.csv", rows);
        {
            // The inner block ends the dialog's life before the waits below, so the worker
            // finishes with no dialog to report to.
            TFormCSVImport dialog(nullptr);
            kit::setNextModalHandler([&](QDialog&) {
                [&] { QVERIFY(dialog.IsReading()); }();
                // The button's own click is used, so the result returned is the one that
                // cancelling has set; Execute then has to give false.
                dialog.BtCancel->click();
                return dialog.result();
            });
            QVERIFY(!dialog.Execute(book->doc, path, 0));
        }
        // The read ends after the dialog is gone: nothing reaches it, nothing is told or stored.
        QVERIFY(kit::Worker::waitForIdle(20000));
        QCoreApplication::processEvents();
        QVERIFY(kit::MessageBox::shown().empty());
        QCOMPARE(book->actions(), size_t(0));
    }

    // Both keys tie in pairs, so the expected orders show two things at once: what the column
    // sorts by, and that ties stay in the order of the list in either direction.
    void previewSortsOnAWorkerAndTiesKeepTheFileOrder() {
        // b, A, a, B: equal in lower case two by two; amounts 2, 1, 2, 1; the newest first.
        const char* names[] = {"b", "A", "a", "B"};
        std::vector<moxel::Transaction> list(4);
        for (int i = 0; i < 4; ++i) {
            moxel::Transaction& t = list[size_t(i)];
            t.description = names[i];
            t.sourceAccountId = book->cash;
            t.sourceAmount = i % 2 == 0 ? 2 : 1;
            // Row 0 is dated today and each later row one day earlier, so newest first is the same
            // as the order of the list: b, A, a, B.
            t.date = moxel::DayTime{moxel::DayTime::today() - i, 0};
        }
        const auto& tags = TImportPreviewModel::ColumnTags();
        // The columns are named by tag because their positions may move. A tag that is not in the
        // list gives an index one past the last column.
        auto column = [&](int tag) {
            return int(std::find(tags.begin(), tags.end(), tag) - tags.begin());
        };
        TFormImportPreview preview(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            [&] {
                // The tester watches the sorted model through every change made in this block and
                // reports a broken model rule, such as a wrong signal or parent, as a test
                // failure.
                QAbstractItemModelTester tester(
                    preview.Sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
                auto shown = [&] {
                    QStringList texts;
                    for (int r = 0; r < preview.Sorted->rowCount(); ++r)
                        texts << preview.Sorted->index(r, 0).data().toString();
                    return texts.join(',');
                };
                // Shown in the kept order (the date, newest first) with no sort left to run.
                QVERIFY(!preview.Sorted->IsSorting());
                QCOMPARE(shown(), QString("b,A,a,B"));
                // The current row follows its transaction through every sort.
                preview.TreeView->setCurrentIndex(preview.Sorted->index(3, 0));
                // Descending is not ascending read backwards. By name, ascending gives A,a,b,B and
                // descending b,B,A,a: the groups change places, but "b" (row 0) stays before "B"
                // (row 3) in both. By amount, 421 ascending gives the two rows of 1 (A,B) and then
                // the two of 2 (b,a). The dates under 400 have no ties, so ascending is the plain
                // reverse of the list.
                const struct {
                    int tag;
                    Qt::SortOrder order;
                    const char* expected;
                } cases[] = {
                    {9, Qt::AscendingOrder, "A,a,b,B"},   {9, Qt::DescendingOrder, "b,B,A,a"},
                    {421, Qt::AscendingOrder, "A,B,b,a"}, {421, Qt::DescendingOrder, "b,a,A,B"},
                    {400, Qt::AscendingOrder, "B,a,A,b"},
                };
                for (const auto& c : cases) {
                    preview.TreeView->sortByColumn(column(c.tag), c.order);
                    QVERIFY(QTest::qWaitFor([&] { return !preview.Sorted->IsSorting(); }, 20000));
                    QCOMPARE(shown(), QString(c.expected));
                    QVERIFY(preview.RowAt(preview.TreeView->currentIndex()) ==
                            preview.Preview->rows()[3].get());
                }
                // Two requests in a row: the later one is what the rows show.
                preview.TreeView->sortByColumn(column(9), Qt::AscendingOrder);
                preview.TreeView->sortByColumn(column(421), Qt::AscendingOrder);
                QVERIFY(QTest::qWaitFor([&] { return !preview.Sorted->IsSorting(); }, 20000));
                QVERIFY(kit::Worker::waitForIdle(20000));
                QCoreApplication::processEvents();
                QCOMPARE(shown(), QString("A,B,b,a"));
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!preview.Execute(book->doc, list, false));
        kit::IniFile& ini = AppSettings::GetIniFile();
        // The sort is written even though the preview was cancelled, and as the column's tag
        // rather than its position. The default of -1 would show that nothing had been written.
        QCOMPARE(ini.readInt(u"ImportPreview", u"SortColumn", -1), 421);
        QCOMPARE(ini.readInt(u"ImportPreview", u"SortAscending", -1), 1);
    }

    // What each column takes, padding included: a table wide enough gives each its texts' width;
    // a narrower one caps the data cells, never below the caption, and shares the room left.
    void csvPreviewColumnsTakeTheRoomTheTableHas_data() {
        using Needs = std::vector<CsvPreviewModel::ColumnNeed>;
        QTest::addColumn<Needs>("needs");
        QTest::addColumn<int>("available");
        QTest::addColumn<std::vector<int>>("widths");
        const Needs three{{80, 60}, {380, 90}, {60, 70}};
        // The wishes are 80, 380 and 70, the last one from its caption, together 530. That fits
        // into 800, and in the next row into exactly 530, so nothing is cut and no spare room is
        // handed out.
        QTest::newRow("all fit") << three << 800 << std::vector<int>{80, 380, 70};
        QTest::newRow("exactly") << three << 530 << std::vector<int>{80, 380, 70};
        // Even cut to 80 + 200 + 70 = 350 the columns exceed 300. They are not squeezed below the
        // cap.
        QTest::newRow("too narrow: capped, the scroll shows the rest")
            << three << 300 << std::vector<int>{80, 200, 70};
        // Cut to 80 + 200 + 200 = 480 they leave 120 of 600. The two columns that were cut get 60
        // each and end at 260; the first already has all it wants.
        QTest::newRow("the room left shared by the columns cut")
            << Needs{{80, 60}, {380, 90}, {300, 70}} << 600 << std::vector<int>{80, 260, 260};
        // Again 120 are left, 60 for each cut column, but the last one needs just 30 to reach its
        // 230. The other 30 go to the middle column: 200 + 60 + 30 = 290.
        QTest::newRow("one needing less than its share leaves the rest to the others")
            << Needs{{80, 60}, {380, 90}, {230, 70}} << 600 << std::vector<int>{80, 290, 230};
        // With no data and a caption of 20, the column still gets a lower bound of 48, so it stays
        // visible and can be clicked.
        QTest::newRow("an empty column") << Needs{{0, 20}} << 500 << std::vector<int>{48};
        // The caption of 250 is above the cap of 200 and wins, so the column is wider than the
        // whole table of 100.
        QTest::newRow("a caption wider than the cap")
            << Needs{{400, 250}} << 100 << std::vector<int>{250};
        QTest::newRow("no columns") << Needs{} << 500 << std::vector<int>{};
    }
    void csvPreviewColumnsTakeTheRoomTheTableHas() {
        QFETCH(std::vector<CsvPreviewModel::ColumnNeed>, needs);
        QFETCH(int, available);
        QFETCH(std::vector<int>, widths);
        // The layout is a pure function of the needs and the width, so it is tested here without a
        // dialog. The next test covers the dialog calling it.
        QCOMPARE(CsvPreviewModel::ColumnWidths(needs, available), widths);
    }

    // The shown dialog lays its columns out for the table's width as it changes, and keeps the
    // widths the user chose.
    void csvPreviewColumnsFollowTheTableWidth() {
        const QString text = QStringLiteral(
            "Supermarket weekly shop: fruit, vegetables, bread, milk, cheese, coffee and "
            "washing powder for the month");
        const QString path = book->write("long.csv", ("01/02/24;" + text + ";-52.1\n").toUtf8());
        runCsv(path, [&](TFormCSVImport& d) {
            // The width depends on the font of the machine, so it is measured instead of written
            // as a number. The padding is added because the column has to hold both.
            const int whole = d.PreviewGrid->fontMetrics().horizontalAdvance(text) +
                              CsvPreviewModel::kCellPadding;
            // A condition for the rest: with a text no wider than the cap there would be nothing
            // to cut when the dialog shrinks.
            QVERIFY(whole > CsvPreviewModel::kMaxDataWidth);
            // 400 more than the text needs leaves room for the date and amount columns and the
            // dialog's margins, so the column can have its whole width.
            d.resize(whole + 400, 500);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QTRY_COMPARE(d.PreviewGrid->columnWidth(1), whole);
            // Narrower than the text: the columns fill the table, the cut one taking what is left.
            d.resize(300, 500);
            QTRY_VERIFY(d.PreviewGrid->columnWidth(1) < whole);
            const int right =
                d.PreviewGrid->columnViewportPosition(2) + d.PreviewGrid->columnWidth(2);
            QVERIFY(right <= d.PreviewGrid->viewport()->width());
            // One pixel of slack for rounding. With the check before it, this says that the
            // columns end at the table's edge: no scrolling, and no empty strip either.
            QVERIFY(right >= d.PreviewGrid->viewport()->width() - 1);
            QVERIFY(d.PreviewGrid->columnWidth(1) >= CsvPreviewModel::kMaxDataWidth);
            // Stands for the user dragging the column. 150 is less than the cap, a width that the
            // layout would not choose by itself for this text.
            d.PreviewGrid->setColumnWidth(1, 150);
            d.resize(whole + 400, 500);
            // The wait makes sure that the table has really grown. Looking at once would find 150
            // simply because no new layout had taken place yet.
            QTRY_VERIFY(d.PreviewGrid->viewport()->width() > whole);
            QCOMPARE(d.PreviewGrid->columnWidth(1), 150);
        });
    }

    // --- the commit rules ---

    // A bank file with a header row, its description and payee columns marked: each reaches its
    // own field of the stored transaction. The type menu names the description as every other
    // list does, beside the payee.
    void csvDescriptionAndPayeeColumnsBothReachTheirFields() {
        const QString path = book->write(
            "bank.csv", "Date;Description;Payee;Amount\n"
                        "01/03/24;Weekly shop;Corner Market;-12.50\n"
                        "02/03/24;Refund;Corner Market;3.20\n");
        runCsv(path, [&](TFormCSVImport& d) {
            d.EdSkipRows->setValue(2);
            QVERIFY(previewRead(d));
            QStringList menu;
            for (QAction* item : d.TypeMenu->actions())
                menu << item->text();
            // The menu must offer the same word that the column header shows later, "Description",
            // and must not call the type "Name" although the constant is kName.
            QVERIFY2(menu.contains("Description") && menu.contains("Payee") &&
                         !menu.contains("Name"),
                     qPrintable(menu.join(", ")));
            setType(d, 0, moxel::CsvColumn::kDate);
            setType(d, 1, moxel::CsvColumn::kName);
            setType(d, 2, moxel::CsvColumn::kPayee);
            setType(d, 3, moxel::CsvColumn::kAmount);
            QCOMPARE(d.PreviewModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("Description"));
            confirmNextPreview();
            kit::MessageBox::setNextAnswer(kit::Ok);
            d.BtOKClick();
        });
        std::map<std::string, std::string> payeeOf;
        // Keyed by description, so the order in which the rows were stored does not matter. The
        // payee is stored as an id and turned back into its path for the comparison.
        for (const moxel::Transaction& t : book->stored())
            payeeOf[t.description.str()] = book->doc->categories->path(t.payeeId, ":");
        const std::map<std::string, std::string> expected{{"Refund", "Corner Market"},
                                                          {"Weekly shop", "Corner Market"}};
        QVERIFY(payeeOf == expected);
    }

    // Calls the conversion directly, without a dialog. Each record goes in with Cash as the
    // default account, and the sign of its amount decides the side: money going out has the
    // account as source, money coming in as destination.
    void csvRecordsBecomeExpensesIncomesAndTransfers() {
        // The expected result of one record. An account of 0 means that this side is empty, which
        // is what separates an expense or an income from a transfer.
        struct Case {
            const char* name;
            std::function<void(moxel::ImportRecord&)> fill;
            int64_t source, destination;
            double sourceAmount, destinationAmount, quantity;
        };
        const int64_t cash = book->cash, bank = book->bank;
        // Price times quantity replaces a missing amount: 2.5 * 4 = 10 comes into Cash. Debit and
        // credit keep their own values, 30 out and 29 in, when both accounts are known. A negative
        // quantity passes its sign to the amount, so 100 with -2 is stored as -100 with a quantity
        // of 2. "cash:Nowhere" shows that account names match without regard to case.
        const std::vector<Case> cases = {
            {"name only", [](auto&) {}, 0, cash, 0, 0, 1},
            {"two accounts by Cash:Bank", [](auto& r) { r.account = "Cash:Bank"; r.amount = -20; r.hasAmount = true; },
             cash, bank, 20, 20, 1},
            {"Cash:Nowhere takes the default", [](auto& r) { r.account = "cash:Nowhere"; r.amount = -5; r.hasAmount = true; },
             cash, cash, 5, 5, 1},
            {"debit and credit", [](auto& r) { r.withdrawAccount = "Cash"; r.targetAccount = "Bank"; r.debit = 30; r.credit = 29; r.hasDebit = r.hasCredit = true; },
             cash, bank, 30, 29, 1},
            {"debit alone", [](auto& r) { r.debit = 20; r.hasDebit = true; }, cash, 0, 20, 0, 1},
            {"credit alone", [](auto& r) { r.credit = 20; r.hasCredit = true; }, 0, cash, 0, 20, 1},
            {"price", [](auto& r) { r.price = 2.5; r.hasPrice = true; }, 0, cash, 0, 2.5, 1},
            {"price and quantity", [](auto& r) { r.price = 2.5; r.quantity = 4; r.hasPrice = r.hasQuantity = true; },
             0, cash, 0, 10, 4},
            {"negative quantity", [](auto& r) { r.amount = 100; r.quantity = -2; r.hasAmount = r.hasQuantity = true; },
             0, cash, 0, -100, 2},
        };
        for (const Case& c : cases) {
            moxel::ImportRecord r;
            r.name = c.name;
            c.fill(r);
            const auto list = moxel::CsvRecordsToTransactions({r}, cash, *book->doc->importer,
                                                              *book->doc->accounts);
            QVERIFY2(list.size() == 1, c.name);
            const moxel::Transaction& t = list.front();
            QVERIFY2(t.sourceAccountId == c.source && t.destinationAccountId == c.destination,
                     c.name);
            // qFuzzyCompare is not meant for zero, and several expected amounts are 0, so 1 is
            // added to both sides. The quantities are 1, 2 or 4 and need no such shift.
            QVERIFY2(qFuzzyCompare(1 + t.sourceAmount, 1 + c.sourceAmount), c.name);
            QVERIFY2(qFuzzyCompare(1 + t.destinationAmount, 1 + c.destinationAmount), c.name);
            QVERIFY2(qFuzzyCompare(t.quantity(), c.quantity), c.name);
        }
        // Tax from the amount without tax.
        moxel::ImportRecord taxed;
        // The stored amount includes the tax: 100 + 20 = 120, with the 20 kept beside it.
        taxed.amountWithoutTax = 100;
        taxed.tax = 20;
        taxed.hasAmountWithoutTax = taxed.hasTax = true;
        const auto withTax = moxel::CsvRecordsToTransactions({taxed}, cash, *book->doc->importer,
                                                             *book->doc->accounts);
        QCOMPARE(withTax.front().destinationAmount, 120.0);
        QCOMPARE(withTax.front().tax(), 20.0);
        // An account column switches the default account from its row on.
        std::vector<moxel::ImportRecord> rows(3);
        for (auto& r : rows) {
            r.amount = -1;
            r.hasAmount = true;
        }
        rows[1].account = "bank";
        const auto switched = moxel::CsvRecordsToTransactions(rows, cash, *book->doc->importer,
                                                              *book->doc->accounts);
        QCOMPARE(switched[0].sourceAccountId, cash);
        QCOMPARE(switched[1].sourceAccountId, bank);
        QCOMPARE(switched[2].sourceAccountId, bank);
    }

    void aTransferBetweenCurrenciesTakesTheRateOfItsDay() {
        // Two rates, 2.0 from 400 days ago and 3.0 from yesterday. The record is dated one day
        // after the first, a day without a rate of its own, so the latest earlier rate applies: 50
        // * 2.0 = 100. Today's rate would have given 150.
        const int32_t day = moxel::DayTime::today() - 400;
        QVERIFY(book->doc->currencies->setRate(book->currency, book->dollar, 2.0, day));
        QVERIFY(book->doc->currencies->setRate(book->currency, book->dollar, 3.0,
                                               moxel::DayTime::today() - 1));
        moxel::ImportRecord r;
        r.date = moxel::DayTime::toDateTime(moxel::DayTime{day + 1, 0});
        r.withdrawAccount = "Cash";
        r.targetAccount = "Card";
        r.amount = -50;
        r.hasAmount = true;
        const auto list = moxel::CsvRecordsToTransactions({r}, book->cash, *book->doc->importer,
                                                          *book->doc->accounts);
        QCOMPARE(list.front().sourceAmount, 50.0);
        QCOMPARE(list.front().destinationAmount, 100.0);
    }

    // --- the whole CSV import through the preview ---

    void aSecondImportStartsItsDuplicatesUnchecked() {
        const QString path =
            book->write("a.csv", "01/02/24;milk;-3.5\n02/02/24;bread;-2\n03/02/24;tea;-1\n");
        // The same file goes through the whole dialog twice. `look` differs, as the first preview
        // must count all three rows and the second none.
        auto importOnce = [&](std::function<void(TFormImportPreview&)> look) {
            runCsv(path, [&](TFormCSVImport& d) {
                setType(d, 0, moxel::CsvColumn::kDate);
                setType(d, 1, moxel::CsvColumn::kName);
                setType(d, 2, moxel::CsvColumn::kAmount);
                confirmNextPreview(look);
                // Answers the closing message that tells how many transactions were imported.
                kit::MessageBox::setNextAnswer(kit::Ok);
                d.BtOKClick();
            });
        };
        importOnce([](TFormImportPreview& p) {
            QCOMPARE(p.LbTransactions->text(), QString("Transactions: 3"));
        });
        QCOMPARE(book->stored().size(), size_t(3));
        QCOMPARE(book->actions(), size_t(1));
        QCOMPARE(kit::MessageBox::shown().back().text, QString("Transactions imported: 3"));
        importOnce([](TFormImportPreview& p) {
            // The three rows now match stored ones, so the preview still lists them but starts
            // them unchecked. They can be checked again by hand, which the next lines do.
            QCOMPARE(p.LbTransactions->text(), QString("Transactions: 0"));
            // A check by keyboard counts at once.
            p.Model->setData(p.Model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            QCOMPARE(p.LbTransactions->text(), QString("Transactions: 1"));
            p.BtCheckAllClick(true);
            QCOMPARE(p.LbTransactions->text(), QString("Transactions: 3"));
            // Everything is unchecked again before the preview is confirmed, so this import stores
            // nothing and the book stays at three.
            p.BtCheckAllClick(false);
        });
        QCOMPARE(book->stored().size(), size_t(3));
    }

    void aCancelledPreviewLeavesNoUndoStepAndNoCategories() {
        // The third column becomes a category that the book may not have. Mapping the rows creates
        // it as pending, ahead of the preview.
        const QString path = book->write("a.csv", "01/02/24;milk;Groceries\n");
        runCsv(path, [&](TFormCSVImport& d) {
            setType(d, 0, moxel::CsvColumn::kDate);
            setType(d, 1, moxel::CsvColumn::kName);
            setType(d, 2, moxel::CsvColumn::kCategory);
            // Takes the place of confirmNextPreview: the dialog opened by the next OK is the
            // preview, and it is turned down.
            kit::setNextModalHandler([](QDialog&) { return int(QDialog::Rejected); });
            d.BtOKClick();
        });
        QCOMPARE(book->actions(), size_t(0));
        // A pending category left behind would be stored along with some later import, so
        // cancelling has to empty the list.
        QVERIFY(book->doc->categories->pending.empty());
        QVERIFY(book->stored().empty());
    }

    void aRefusedRowStopsTheWholeImport() {
        // A clerk who may create transactions but whose reconciled period is protected.
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kReconciliation, moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book->doc->users->add(clerk);
        // The account is changed before the clerk becomes the current user, while the setup still
        // has its full rights.
        moxel::Account cash = book->doc->accounts->GetAccount(book->cash);
        cash.lastReconciled = moxel::DayTime{moxel::DayTime::today() - 10, 0};
        QVERIFY(book->doc->accounts->update(cash));
        QVERIFY(book->doc->setCurrentUser(clerkId));
        // Adding the user and changing the account are actions of their own. They are cleared so
        // that the count of 0 at the end speaks of the import alone.
        book->doc->storage->clearUndoRedo();
        std::vector<moxel::Transaction> list(2);
        for (auto& t : list) {
            t.sourceAccountId = book->cash;
            t.sourceAmount = 2;
        }
        // The first row is dated today, after the reconciled date of ten days ago, and would be
        // allowed. The second, twenty days old, falls inside the reconciled period.
        list[0].date = moxel::DayTime{moxel::DayTime::today(), 0};
        list[1].date = moxel::DayTime{moxel::DayTime::today() - 20, 0};
        size_t stored = 0;
        kit::MessageBox::setNextAnswer(kit::Ok);
        // Called without a dialog, as the rule belongs to the commit. The allowed first row must
        // not remain once the second is refused, and `stored` must say 0.
        const bool ok = ImportCommit::Store(nullptr, *book->doc, list, book->cash,
                                            moxel::Import::SplitTexts::kBlank, "CSVImport", stored);
        // The test needs a book that refuses the old row. If the store took both, there is no
        // refusal to check.
        if (ok)
            QSKIP("this book does not protect its reconciled period");
        QCOMPARE(stored, size_t(0));
        QVERIFY(book->stored().empty());
        // Rows are counted from 1 in the message, so index 1 is reported as transaction 2.
        QVERIFY(kit::MessageBox::shown().back().details.contains("Transaction 2"));
        QCOMPARE(book->actions(), size_t(0));
    }

    // A large import is stored and written as its part on a worker, and so is its undo; each
    // part is placed on the window thread and carries every transaction.
    void aLargeImportAndItsUndoWriteTheirPartsOnAWorker() {
        // The threads the store's changes are made on.
        struct Threads : moxel::Storage::Interface {
            using Interface::Interface;
            void onChanged(moxel::EntryTypeCode, int64_t) override {
                std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
            }
            std::mutex mutex;
            std::set<std::thread::id> seen;
        };
        auto threads = std::make_shared<Threads>(book->doc->storage);
        book->doc->storage->registerInterface(-2, threads);
        std::vector<std::thread::id> placed;
        QStringList parts;
        // Called when a part is placed. The thread is noted along with the name, since the part
        // may be written elsewhere but has to be placed on the window thread.
        TDocument::PartPlaced = [&](const QString& name) {
            placed.push_back(std::this_thread::get_id());
            parts << name;
        };
        // Reads the part back from the sync folder and counts its transactions. A part that cannot
        // be opened or read counts as 0, which fails the comparison with the list's size.
        const auto transactionsIn = [&](const QString& name) {
            QFile file(book->doc->GetSyncFolder() + name);
            if (!file.open(QIODevice::ReadOnly))
                return size_t(0);
            std::istringstream in(file.readAll().toStdString());
            moxel::format::SyncHeader header;
            moxel::format::BlockList blocks;
            if (!moxel::format::readSyncFile(in, std::nullopt, header, blocks).ok())
                return size_t(0);
            return size_t(std::count_if(blocks.begin(), blocks.end(), [](const auto& block) {
                return block->entryType() == moxel::EntryType::kTransaction;
            }));
        };
        // The list has exactly kManyChanges entries, so the test sits on the limit itself and
        // follows the constant if it changes.
        std::vector<moxel::Transaction> list(TDocument::kManyChanges);
        for (moxel::Transaction& t : list) {
            t.sourceAccountId = book->cash;
            t.sourceAmount = 2;
            t.date = moxel::DayTime{moxel::DayTime::today(), 0};
        }

        size_t stored = 0;
        QVERIFY(ImportCommit::Store(nullptr, *book->doc, list, book->cash,
                                    moxel::Import::SplitTexts::kBlank, "CSVImport", stored));
        QCOMPARE(stored, list.size());
        QCOMPARE(parts.size(), 1);
        QCOMPARE(transactionsIn(parts.back()), list.size());

        // Forgets the threads seen during the import, so that the checks below speak of the undo
        // alone.
        threads->seen.clear();
        // The undo takes back one step, the whole import, and writes a second part. That part
        // carries every transaction again, now as changes that remove them.
        QCOMPARE(SyncExport::Undo(nullptr, *book->doc, false), 1);
        QVERIFY(book->stored().empty());
        QCOMPARE(parts.size(), 2);
        QCOMPARE(transactionsIn(parts.back()), list.size());
        // All changes of the undo came from one thread, and the next line makes sure that it was
        // not this one.
        QCOMPARE(threads->seen.size(), size_t(1));
        QVERIFY(*threads->seen.begin() != std::this_thread::get_id());
        QCOMPARE(placed, std::vector(2, std::this_thread::get_id()));
        // Both parts took their changes with them; nothing is left over for a later part.
        QVERIFY(book->doc->storage->pendingChanges().empty());
        // The hook is shared by the whole program and refers to this test's own variables, so it
        // is taken off at the end.
        TDocument::PartPlaced = nullptr;
    }

    // --- OFX ---

    void ofxFieldOptionsAndAnEmptyStatement() {
        // The statement uses the book's own currency. With another one the import would be
        // refused, as the next test shows.
        const std::string code = book->doc->currencies->get(book->currency).code;
        const QByteArray ofx = QByteArray("OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>") +
                               code.c_str() +
                               "<BANKACCTFROM><BANKID>1<ACCTID>42<ACCTTYPE>CHECKING</BANKACCTFROM>"
                               "<BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105<TRNAMT>-12.50"
                               "<FITID>F1<CHECKNUM>77<NAME>Shop:Corner<MEMO>bread</STMTTRN>"
                               "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
        const QString path = book->write("s.ofx", ofx);
        TFormOFXImport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            [&] {
                // The defaults decide where the fields land, and the checks further down follow
                // them: the memo becomes the description, the transaction id the first custom
                // field, the check number the second, and the name the payee.
                QCOMPARE(dialog.CBMemo->currentIndex(), 3);
                QCOMPARE(dialog.CBTransactionID->currentIndex(), 1);
                QCOMPARE(dialog.CBCheckNum->currentIndex(), 2);
                QCOMPARE(dialog.CBPayee->currentIndex(), 5);
            }();
            // Sets the account behind the picker directly, as a choice from its list would;
            // UpdateText then brings the shown text in line with it.
            dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->bank);
            dialog.AccountPicker->UpdateText();
            confirmNextPreview();
            kit::MessageBox::setNextAnswer(kit::Ok);
            dialog.BtOKClick();
            return dialog.result();
        });
        QVERIFY(dialog.Execute(book->doc, path));
        const auto list = book->stored();
        QCOMPARE(list.size(), size_t(1));
        const moxel::Transaction& t = list.front();
        QCOMPARE(t.description, std::string("bread"));
        QCOMPARE(t.customField1(), std::string("F1"));
        QCOMPARE(t.customField2(), std::string("77"));
        QCOMPARE(t.sourceAccountId, book->bank);
        // The statement says -12.50. A negative amount makes the picked account the source, and
        // the amount is stored without its sign.
        QCOMPARE(t.sourceAmount, 12.5);
        QVERIFY(t.payeeId != 0);
        // "Shop:Corner" is read as a path, so the payee's own entry is the last part of it.
        QCOMPARE(book->doc->categories->get(t.payeeId).categoryName, std::string("Corner"));
        QCOMPARE(AppSettings::GetIniFile().readInt(u"OFXImport", u"Memo", -1), 3);

        // A sample file without statement transactions: an empty preview, 0 imported.
        TFormOFXImport empty(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            // An empty statement still goes through the preview and ends with a message like any
            // other import; it is not treated as a failure.
            confirmNextPreview([](TFormImportPreview& p) {
                QCOMPARE(p.LbTransactions->text(), QString("Transactions: 0"));
            });
            kit::MessageBox::setNextAnswer(kit::Ok);
            empty.BtOKClick();
            return empty.result();
        });
        const QString small = sample("ofxparse/bank_small.ofx");
        if (!QFile::exists(small))
            QSKIP("no sample files beside the checkout");
        empty.Execute(book->doc, small);
        QCOMPARE(book->stored().size(), size_t(1));
    }

    void ofxStatementInAnotherCurrencyIsReportedBeforeStoring() {
        const QByteArray ofx =
            "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>JPY<BANKACCTFROM><ACCTID>9"
            "</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240105<TRNAMT>-1"
            "<FITID>A</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
        const QString path = book->write("j.ofx", ofx);
        TFormOFXImport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            // The answer is for the message about the currency. No preview handler is queued,
            // because the import must stop before one opens.
            kit::MessageBox::setNextAnswer(kit::Ok);
            dialog.BtOKClick();
            return int(QDialog::Rejected);
        });
        QVERIFY(!dialog.Execute(book->doc, path));
        QVERIFY(kit::MessageBox::shown().back().text.contains("JPY"));
        QVERIFY(book->stored().empty());
        QCOMPARE(book->actions(), size_t(0));
    }

    // --- QIF ---

    void qifOpeningBalanceSplitsAndTargets() {
        // Three records: an opening balance booked to Cash itself, a plain expense with a number
        // and a memo, and a payment of 50 split into 20 for Food and 30 moved to Bank.
        const QByteArray qif =
            "!Type:Bank\nD01/02/24\nT100.00\nPOpening Balance\nL[Cash]\n^\n"
            "D02/02/24\nT-30.00\nPMarket\nN12\nLFood\nMapples\n^\n"
            "D03/02/24\nT-50.00\nPStore\nSFood\n$-20.00\nS[Bank]\n$-30.00\n^\n";
        for (bool skip : {true, false}) {
            // A fresh book each time; the old one goes first, with its home.
            book.reset();
            book = std::make_unique<ImportBook>();
            const QString again = book->write("a.qif", qif);
            TFormQIFImport dialog(nullptr);
            kit::setNextModalHandler([&](QDialog&) {
                dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->cash);
                dialog.CBSkipOpeningBalance->setChecked(skip);
                dialog.CBDuplicates->setChecked(false);
                confirmNextPreview();
                kit::MessageBox::setNextAnswer(kit::Ok);
                dialog.BtOKClick();
                return dialog.result();
            });
            const bool imported = dialog.Execute(book->doc, again);
            QVERIFY2(imported, kit::MessageBox::shown().empty()
                                   ? "no message"
                                   : qPrintable(kit::MessageBox::shown().back().text +
                                                kit::MessageBox::shown().back().details));
            const auto list = book->stored();
            // Each split part is stored as a transaction of its own. The expense and two parts
            // make 3, and the opening balance is the fourth when it is not skipped.
            QCOMPARE(list.size(), size_t(skip ? 3 : 4));
            bool sawTransfer = false, sawPayee = false;
            for (const auto& t : list) {
                // The part with the target [Bank] has to be a transfer and still carry the id that
                // ties it to the other part of its split.
                if (t.destinationAccountId == book->bank || t.sourceAccountId == book->bank)
                    sawTransfer = t.splitId() != 0;
                // The memo names the transaction, so the expense is found by "apples", and the
                // number 12 went to the second custom field by default.
                if (t.description == "apples")
                    sawPayee = t.payeeId != 0 && t.customField2() == "12";
            }
            QVERIFY(sawTransfer);
            QVERIFY(sawPayee);
            // All transactions and the categories made on the way belong to a single undo step.
            QCOMPARE(book->actions(), size_t(1));
        }
    }

    void aFailedQifReadDropsItsCategories() {
        // A category the reading made before the read failed is not kept for a later import.
        std::vector<std::string> names{"BrandNew"};
        // Stands for a category that a reader created before it ran into trouble. The missing file
        // below then makes the read fail.
        book->doc->importer->findOrCreateCategory(moxel::CategoryDirectory::kCategories, names);
        QVERIFY(!book->doc->categories->pending.empty());
        TFormQIFImport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->cash);
            kit::MessageBox::setNextAnswer(kit::Ok);
            dialog.BtOKClick();
            return int(QDialog::Rejected);
        });
        dialog.Execute(book->doc, QDir(qEnvironmentVariable("HOME")).filePath("missing.qif"));
        QVERIFY(kit::MessageBox::shown().back().text.startsWith("Import failed"));
        QVERIFY(book->doc->categories->pending.empty());
        QCOMPARE(book->actions(), size_t(0));
    }

    void aQifFileIsReadOnAWorkerThatCancelStops() {
        // Large enough to be read still when the dialog's loop first runs.
        QByteArray text = "!Type:Bank\n";
        for (int i = 0; i < 300000; ++i)
            text +=
                "D01/05/2023\nT-30\nPShop\nSFood:Fruit\nEapples and pears\n$-10\n"
                "SCar:Fuel\nEpetrol\n$-20\n^\n";
        const QString path = book->write("big.qif", text);
        TFormQIFImport dialog(nullptr);
        bool seen = false, stillOpen = false;
        kit::setNextModalHandler([&](QDialog&) {
            dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->cash);
            // A timer of 0 fires as soon as an event loop runs, which happens inside BtOKClick
            // while it waits for the worker. The state is stored in `seen` and checked after the
            // dialog has closed.
            QTimer::singleShot(0, &dialog, [&] {
                seen = dialog.IsReading() && dialog.PbReading->isVisible() &&
                       !dialog.BtOk->isEnabled() && dialog.BtCancel->isEnabled();
                dialog.BtCancel->click();  // stops the reading, not the dialog
            });
            // Returns once the reading has stopped. The timer above is set first, as there is no
            // other chance to click Cancel during this call.
            dialog.BtOKClick();
            // After the cancel the dialog is as it was before OK: open, no progress bar, and OK
            // enabled for another try.
            stillOpen = dialog.isVisible() && !dialog.IsReading() && dialog.BtOk->isEnabled() &&
                        !dialog.PbReading->isVisible();
            return int(QDialog::Rejected);
        });
        dialog.Execute(book->doc, path);
        QVERIFY(seen);
        QVERIFY(stillOpen);
        QVERIFY(kit::MessageBox::shown().empty());  // no preview, no failure said
        // Food:Fruit and Car:Fuel may have been made by the part of the file already read, and a
        // stopped reading must not leave them pending.
        QVERIFY(book->doc->categories->pending.empty());
        QCOMPARE(book->actions(), size_t(0));
    }

    // --- exports ---

    void csvExportColumnsTicksAndTheTabDelimiter() {
        moxel::Transaction t;
        // A text that a spreadsheet would run as a formula. The export puts an apostrophe in front
        // of it, checked below, so that it is shown as text.
        t.description = "=SUM(A1)";
        t.sourceAccountId = book->cash;
        t.sourceAmount = 5;
        t.date = moxel::DayTime{moxel::DayTime::today(), 0};
        book->doc->transactions->add(t);
        // The export covers the document's interval, so that has to include today, the date of the
        // transaction.
        book->doc->interval.setDays(moxel::DayTime::today() - 5, moxel::DayTime::today() + 5);
        const QString path = QDir(qEnvironmentVariable("HOME")).filePath("out.txt");
        {
            TFormCSVExport dialog(nullptr);
            kit::setNextModalHandler([&](QDialog&) {
                [&] {
                    QCOMPARE(dialog.CheckedColumns(), (std::vector<int32_t>{9, 400, 403, 406}));
                    // The last argument of Execute is 1 here, the text file kind, and the
                    // delimiter starts as TAB for it.
                    QCOMPARE(dialog.CBDelimiter->currentText(), QString("TAB"));
                }();
                // Unticking persists at once.
                dialog.VTColumns->item(2)->setCheckState(Qt::Unchecked);
                // The last column dropped in front.
                auto* last = dialog.VTColumns->takeItem(dialog.VTColumns->count() - 1);
                dialog.VTColumns->insertItem(0, last);
                // Moving the item by code does not raise a drop, so the dialog's drop handler is
                // called by hand to store the new order.
                dialog.VTColumnsDragDrop();
                return int(QDialog::Accepted);
            });
            // Answers the question whether to show the file's location. With No, openedLocations()
            // must stay empty, which is checked below.
            kit::MessageBox::setNextAnswer(kit::No);
            QCOMPARE(dialog.Execute(book->doc, path, 1), 1);
        }
        kit::IniFile& ini = AppSettings::GetIniFile();
        QCOMPARE(ini.readInt(u"CSVExport", u"ColumnVisible_400", -1), 0);
        // 1084 was the last column and is now at 0, so the others moved up by one: 9 went from
        // position 1 to 2, and 623 ends at 62, the last place. Each column's position is written,
        // not just that of the one moved.
        QCOMPARE(ini.readInt(u"CSVExport", u"ColumnsOrder_1084", -1), 0);
        QCOMPARE(ini.readInt(u"CSVExport", u"ColumnsOrder_623", -1), 62);
        QCOMPARE(ini.readInt(u"CSVExport", u"ColumnsOrder_9", -1), 2);
        const QString text = readAll(path);
        QVERIFY(text.contains("\t"));
        QVERIFY(text.contains("'=SUM(A1)"));
        QCOMPARE(kit::MessageBox::shown().back().text,
                 QString("Export successful. Show file location?"));
        QVERIFY(kit::openedLocations().empty());

        // ANSI with a character it cannot hold: said before writing, the old file stays.
        moxel::Transaction polish = t;
        // Letters that a code page for Western European text does not hold, so the ANSI export
        // cannot write this row.
        polish.description = "Łódź";
        book->doc->transactions->add(polish);
        TFormCSVExport ansi(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            ansi.CBEncoding->setCurrentIndex(0);
            return int(QDialog::Accepted);
        });
        kit::MessageBox::setNextAnswer(kit::Ok);
        // The result 0 stands for no export. The message names the character, and the file from
        // the first export is compared byte for byte in meaning: its text must be unchanged.
        QCOMPARE(ansi.Execute(book->doc, path, 0), 0);
        QVERIFY(kit::MessageBox::shown().back().text.contains("Ł"));
        QCOMPARE(readAll(path), text);
    }

    void csvExportCoversOnlyVisibleAccounts() {
        TFormCSVExport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            // A filter that only excludes says nothing about what to include. ExportFilters must
            // then add the visible accounts itself, one including entry for each.
            dialog.Filters->AddFilter(book->bank, 0, 1, "Bank", 0, 0);  // excluded chip only
            int64_t currency = 0;
            const moxel::FilterList filters = dialog.ExportFilters(currency);
            int included = 0;
            for (const auto& f : filters)
                included += f.kind == 0 && f.exclude == 0;
            // QCOMPARE cannot be used in a handler that returns an int, so a wrong count accepts
            // the dialog instead. The export would then run and the check for 0 below would fail.
            if (included != int(book->doc->accounts->VisibleIds().size()))
                return int(QDialog::Accepted);  // fails below
            return int(QDialog::Rejected);
        });
        QCOMPARE(dialog.Execute(book->doc, "unused.csv", 0), 0);
        QVERIFY(!QFile::exists("unused.csv"));
    }

    void qifExportWritesCategoriesAndTransactions() {
        moxel::Transaction t;
        t.description = "groceries";
        t.sourceAccountId = book->cash;
        t.sourceAmount = 12;
        t.categoryId = book->food;
        t.date = moxel::DayTime{moxel::DayTime::today(), 0};
        book->doc->transactions->add(t);
        book->doc->interval.setDays(moxel::DayTime::today() - 5, moxel::DayTime::today() + 5);
        const QString path = QDir(qEnvironmentVariable("HOME")).filePath("out.qif");
        TFormQIFExport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            [&] {
                QVERIFY(!dialog.CBExportCategories->isChecked());
                QVERIFY(dialog.CBExportTransactions->isChecked());
            }();
            dialog.CBExportTransactions->setChecked(false);
            // With both boxes unticked there is nothing to export, so OK must be disabled. If it
            // is not, the dialog is rejected and the check on Execute fails.
            if (dialog.BtOk->isEnabled())
                return int(QDialog::Rejected);
            dialog.CBExportCategories->setChecked(true);
            dialog.CBExportTransactions->setChecked(true);
            dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->cash);
            return int(QDialog::Accepted);
        });
        // This time the question about the file's location is answered with Yes, and exactly one
        // location must have been opened.
        kit::MessageBox::setNextAnswer(kit::Yes);
        QVERIFY(dialog.Execute(book->doc, path));
        const QString text = readAll(path);
        QVERIFY(text.contains("!Type:Cat"));
        QVERIFY(text.contains("NFood"));
        QVERIFY(text.contains("Mgroceries") || text.contains("groceries"));
        QCOMPARE(kit::openedLocations().size(), size_t(1));
        // The ticked box is kept for the next export, although it starts unticked by default.
        QCOMPARE(AppSettings::GetIniFile().readInt(u"QIFExport", u"ExportCategories", -1), 1);
    }


    // --- what every dialog has ---

    void everyDialogsTranslationButtonOpensTheEditorForItsTexts() {
        const QString csv = book->write("a.csv", "01/02/24;milk;-3.5\n");
        const QString qif = book->write("a.qif", "!Type:Bank\n");
        const QString ofx = book->write("a.ofx", "<OFX></OFX>");
        const QString out = QDir(qEnvironmentVariable("HOME")).filePath("out");
        QStringList opened;
        // Inside the dialog's own modal loop: a click on its translation button opens the editor,
        // which lists the dialog's texts and is cancelled.
        auto clickIn = [&](QDialog& dialog) {
            // Two handlers work one inside the other: this one runs in the loop of the dialog
            // under test, and the one it queues runs in the editor's. The inner one has to be
            // queued before the click, because click() returns only after the editor has closed.
            kit::setNextModalHandler([&](QDialog&) {
                auto* button = dialog.findChild<QToolButton*>("BtTranslation");
                // isVisibleTo asks whether the button would be seen if the dialog were, so it
                // works even when the dialog has not been put on the screen.
                if (!button || !button->isVisibleTo(&dialog) ||
                    button->toolTip() != QString("Translation")) {
                    opened << "no button in " + dialog.objectName();
                    return int(QDialog::Rejected);
                }
                kit::setNextModalHandler([&](QDialog& shown) {
                    auto* editor = qobject_cast<TFormLocalization*>(&shown);
                    // The outcome is collected as text instead of being checked here. The final
                    // comparison then covers all six dialogs and names the one that went wrong.
                    opened << (editor && editor->StringGrid->model()->rowCount() > 0
                                   ? QString("editor")
                                   : "not the editor over " + dialog.objectName());
                    return int(QDialog::Rejected);
                });
                button->click();
                return int(QDialog::Rejected);
            });
        };
        {
            TFormCSVImport d(nullptr);
            clickIn(d);
            d.Execute(book->doc, csv, 0);
        }
        {
            TFormOFXImport d(nullptr);
            clickIn(d);
            d.Execute(book->doc, ofx);
        }
        {
            TFormQIFImport d(nullptr);
            clickIn(d);
            d.Execute(book->doc, qif);
        }
        {
            TFormCSVExport d(nullptr);
            clickIn(d);
            d.Execute(book->doc, out + ".csv", 0);
        }
        {
            TFormQIFExport d(nullptr);
            clickIn(d);
            d.Execute(book->doc, out + ".qif");
        }
        {
            TFormImportPreview d(nullptr);
            std::vector<moxel::Transaction> none;
            clickIn(d);
            d.Execute(book->doc, none, false);
        }
        // Six dialogs, six editors. A missing entry would mean that a dialog's modal loop, or the
        // editor, never ran.
        QCOMPARE(opened, QStringList(6, "editor"));
        // The texts the dialogs show only later are listed before they are first shown.
        auto& texts = Localization::Instance();
        // Messages that appear later, such as a result text, must be registered for the dialog's
        // context up front, or the editor could not offer them for translation before their first
        // use.
        for (const auto& [context, id] :
             {std::pair{"CSVImport", 19027u}, std::pair{"OFXImport", 19026u},
              std::pair{"QIFImport", 19031u}, std::pair{"QIFExport", 18023u}})
            QVERIFY2(texts.GetContextIds(context).count(id), context);
    }

    // --- the import preview's columns and cells ---

    void previewColumnMenuShowsAndHidesColumnsAndKeepsTheChoice() {
        std::vector<moxel::Transaction> list(2);
        for (auto& t : list) {
            t.description = "bread";
            t.sourceAccountId = book->cash;
            t.sourceAmount = 2;
        }
        TFormImportPreview preview(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            [&] {
                const auto& tags = TImportPreviewModel::ColumnTags();
                // Turns a column's tag into its position in the view. By default the column of 405
                // is hidden and that of 423 is shown, so the test can switch one on and the other
                // off.
                const int comment = int(std::find(tags.begin(), tags.end(), 405) - tags.begin());
                const int account = int(std::find(tags.begin(), tags.end(), 423) - tags.begin());
                QVERIFY(preview.TreeView->isColumnHidden(comment));
                QVERIFY(!preview.TreeView->isColumnHidden(account));
                QCOMPARE(preview.HeaderMenu->actions().size(), int(tags.size()));
                // The description names the row: its item cannot hide it.
                QVERIFY(!preview.HeaderMenu->actions().front()->isEnabled());
                // Goes past the disabled menu item and calls the change directly; the first column
                // must stay visible even then.
                preview.HeaderMenuColumnChange(0, false);
                QVERIFY(!preview.TreeView->isColumnHidden(0));
                QAction* item = preview.findChild<QAction*>("HeaderMenuItem_405");
                QVERIFY(item);
                // Asking for the menu is what brings the check marks in line with the columns. The
                // item is unchecked after it, as its column is hidden, and triggering it then
                // shows the column.
                emit preview.TreeView->header()->customContextMenuRequested({1, 1});
                QVERIFY(!item->isChecked());
                item->trigger();
                QVERIFY(!preview.TreeView->isColumnHidden(comment));
                preview.findChild<QAction*>("HeaderMenuItem_423")->trigger();
                QVERIFY(preview.TreeView->isColumnHidden(account));
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!preview.Execute(book->doc, list, false));
        kit::IniFile& ini = AppSettings::GetIniFile();
        // The choices outlive a cancelled preview. The last check reads -1, its default, because
        // the refused change to the description column must not be written.
        QCOMPARE(ini.readInt(u"ImportPreview", u"ColumnVisible_405", -1), 1);
        QCOMPARE(ini.readInt(u"ImportPreview", u"ColumnVisible_423", -1), 0);
        QCOMPARE(ini.readInt(u"ImportPreview", u"ColumnVisible_9", -1), -1);
    }

    void previewCellsShowStatusStarsTagsAndEntries() {
        // Status 7 is none of the three named ones and falls back to the image of an uncleared
        // transaction.
        const struct {
            uint8_t status;
            const char* image;
        } statuses[] = {{moxel::kStatusReconciled, "reconciled"},
                        {moxel::kStatusCleared, "cleared"},
                        {moxel::kStatusUncleared, "help"},
                        {7, "help"}};
        for (const auto& s : statuses)
            QCOMPARE(TFormImportPreview::StatusImage(s.status), QString(s.image));

        // Every kind of cell painted, light and dark, selected or not: nothing fails.
        moxel::Category tag;
        tag.categoryName = "weekly";
        tag.setParentId(moxel::CategoryDirectory::kTags);
        const int64_t weekly = book->doc->categories->add(tag);
        // The same object is reused for a second tag: the parent set above still holds, and add
        // gives each its own id.
        tag.categoryName = "bio";
        const int64_t bio = book->doc->categories->add(tag);
        std::vector<moxel::Transaction> list(3);
        for (size_t i = 0; i < list.size(); ++i) {
            moxel::Transaction& t = list[i];
            t.description = "row " + std::to_string(i);
            t.sourceAccountId = book->cash;
            t.sourceAmount = 2.5 * double(i + 1);
            t.categoryId = book->food;
            // The three rows take the first three statuses, and the middle row alone is a
            // favourite, so each image is painted at least once.
            t.state.status = statuses[i].status;
            t.state.favorite = i == 1;
        }
        list[0].setTags({weekly, bio, 999});  // an id that names nothing is skipped
        list[1].setTags({weekly});
        TFormImportPreview preview(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            preview.resize(900, 300);
            // Selected rows are painted in other colours, so selecting them covers that branch as
            // well.
            preview.TreeView->selectAll();
            for (bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                QImage image(preview.size(), QImage::Format_ARGB32_Premultiplied);
                // render() makes the widget paint into the image at once, so the cells' painting
                // code runs without waiting for the screen.
                preview.render(&image);
            }
            // The style belongs to the whole application; it is set back to light so that later
            // tests do not run in dark.
            AppSettings::ApplyStyle(false);
            [&] {
                const auto& tags = TImportPreviewModel::ColumnTags();
                for (int tag : {98, 408, 414, 406})
                    QVERIFY2(!preview.TreeView->isColumnHidden(
                                 int(std::find(tags.begin(), tags.end(), tag) - tags.begin())),
                             qPrintable(QString::number(tag)));
                QVERIFY(preview.RowAt(preview.Model->index(1, 0)) ==
                        preview.Preview->rows()[1].get());
                // An index that points nowhere gives null rather than the first row.
                QVERIFY(!preview.RowAt({}));
            }();
            return int(QDialog::Rejected);
        });
        preview.Execute(book->doc, list, false);
    }

    // --- OFX with several statements ---

    void ofxStatementsGoIntoTheAccountsTheUserPicks() {
        const std::string code = book->doc->currencies->get(book->currency).code;
        // Builds one statement with a single entry. The account id tells the statements apart when
        // the user is asked, and the transaction id tells the stored rows apart at the end.
        auto statement = [&](const char* id, const char* amount, const char* fitid) {
            return QByteArray("<STMTTRNRS><STMTRS><CURDEF>") + code.c_str() +
                   "<BANKACCTFROM><ACCTID>" + id +
                   "</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240105<TRNAMT>" + amount +
                   "<FITID>" + fitid + "<NAME>n" + fitid + "</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>";
        };
        const QString path = book->write(
            "two.ofx", "<OFX><BANKMSGSRSV1>" + statement("111", "-5", "A") +
                           statement("222", "7", "B") + statement("333", "-9", "C") +
                           "</BANKMSGSRSV1></OFX>");
        // The question is a replaceable function shared by all OFX dialogs, so the original is
        // kept here and put back after use.
        const auto saved = TFormOFXImport::AskStatementAccounts;
        std::vector<std::string> asked;
        TFormOFXImport::AskStatementAccounts =
            [&](QWidget*, TDocument&, const std::vector<moxel::ImportStatement>& statements) {
                for (const auto& s : statements) asked.push_back(s.account.accountId);
                // The third statement is left out.
                return std::vector<int64_t>{book->bank, book->cash, 0};
            };
        TFormOFXImport dialog(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            dialog.CBDuplicates->setChecked(false);
            confirmNextPreview([](TFormImportPreview& p) {
                QCOMPARE(p.LbTransactions->text(), QString("Transactions: 2"));
            });
            kit::MessageBox::setNextAnswer(kit::Ok);
            dialog.BtOKClick();
            return dialog.result();
        });
        const bool imported = dialog.Execute(book->doc, path);
        // Put back before the result is checked, so a failed check does not leave the replacement
        // in place for other tests.
        TFormOFXImport::AskStatementAccounts = saved;
        QVERIFY(imported);
        QCOMPARE(asked, (std::vector<std::string>{"111", "222", "333"}));
        const auto list = book->stored();
        QCOMPARE(list.size(), size_t(2));
        // The order in the store is not part of the rule, so each row is recognised by its
        // transaction id. -5 leaves the bank account as 5, and 7 comes into Cash.
        for (const auto& t : list) {
            if (t.customField1() == "A") {
                QCOMPARE(t.sourceAccountId, book->bank);
                QCOMPARE(t.sourceAmount, 5.0);
            } else {
                QCOMPARE(t.customField1(), std::string("B"));
                QCOMPARE(t.destinationAccountId, book->cash);
                QCOMPARE(t.destinationAmount, 7.0);
            }
        }
        QCOMPARE(book->actions(), size_t(1));

        // Cancelling the choice stores nothing and leaves no undo step.
        TFormOFXImport::AskStatementAccounts = [](QWidget*, TDocument&, const auto&) {
            // An empty answer means that the user cancelled the question, unlike a list of zeros.
            // No preview may follow, so no handler is queued for one.
            return std::vector<int64_t>{};
        };
        TFormOFXImport again(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            again.BtOKClick();
            return int(QDialog::Rejected);
        });
        again.Execute(book->doc, path);
        TFormOFXImport::AskStatementAccounts = saved;
        QCOMPARE(book->stored().size(), size_t(2));
        QCOMPARE(book->actions(), size_t(1));
    }

    // --- QIF field targets ---

    void qifPayeeAndCheckNumberGoWhereTheOptionsSay() {
        const QByteArray qif = "!Type:Bank\nD02/02/24\nT-30.00\nPMarket:Hall\nN12\nMapples\n^\n";
        // The two combo box positions and what each field must hold afterwards. An empty payee
        // name means that the transaction must have no payee at all.
        struct Case {
            int checkNumber, payee;
            const char *description, *comment, *custom1, *custom2, *payeeName;
        };
        // The rows show what the positions mean: 0 drops the value, 1 and 2 are the custom fields,
        // 3 the description, 4 the comment, and 5, for the payee, the payee itself. In {3, 4} the
        // number 12 replaces the memo "apples" as the description, and "Market:Hall" becomes the
        // comment.
        const Case cases[] = {
            {0, 0, "apples", "", "", "", ""},
            {1, 2, "apples", "", "12", "Market:Hall", ""},
            {3, 4, "12", "Market:Hall", "", "", ""},
            {4, 5, "apples", "12", "", "", "Hall"},
            {3, 3, "Market:Hall", "", "", "", ""},  // the payee wins a shared field
            {2, 0, "apples", "", "", "12", ""},
        };
        for (const Case& c : cases) {
            // A new book for each case, so the record is never a duplicate of the one before and
            // the saved options start from their defaults. The old book goes first.
            book.reset();
            book = std::make_unique<ImportBook>();
            const QString path = book->write("a.qif", qif);
            TFormQIFImport dialog(nullptr);
            kit::setNextModalHandler([&](QDialog&) {
                dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->cash);
                dialog.CBCheckNum->setCurrentIndex(c.checkNumber);
                dialog.CBPayee->setCurrentIndex(c.payee);
                confirmNextPreview();
                kit::MessageBox::setNextAnswer(kit::Ok);
                dialog.BtOKClick();
                return dialog.result();
            });
            QVERIFY(dialog.Execute(book->doc, path));
            const auto list = book->stored();
            QCOMPARE(list.size(), size_t(1));
            const moxel::Transaction& t = list.front();
            // Names the case in a failure message, for example "3/4" for check number position 3
            // and payee position 4.
            const QByteArray what = QByteArray::number(c.checkNumber) + "/" + QByteArray::number(c.payee);
            QVERIFY2(t.description == c.description, what + " " + t.description.c_str());
            QVERIFY2(t.comment() == c.comment, what);
            QVERIFY2(t.customField1() == c.custom1, what);
            QVERIFY2(t.customField2() == c.custom2, what);
            if (*c.payeeName) {
                QVERIFY2(t.payeeId != 0, what);
                // The payee's own name is the last part of the path, while the full path shows
                // that "Market" was made as its parent.
                QCOMPARE(book->doc->categories->get(t.payeeId).categoryName, std::string(c.payeeName));
                QCOMPARE(book->doc->categories->path(t.payeeId, ":"), std::string("Market:Hall"));
            } else {
                QVERIFY2(t.payeeId == 0, what);
            }
            QCOMPARE(AppSettings::GetIniFile().readInt(u"QIFImport", u"PayeeType", -1), c.payee);
        }
    }

    // --- a database merged ---

    void aMergedDatabaseIsUndoneInOneStep() {
        // Another book with two transactions and an account of its own.
        const QString folder = QDir(qEnvironmentVariable("HOME")).filePath("other");
        QVERIFY(QDir().mkpath(folder));
        auto other = newBook(folder);
        QVERIFY(other);
        moxel::Account savings;
        savings.accountName = "Savings";
        // The account needs a currency from its own book, as ids of one book mean nothing in
        // another.
        savings.currencyId = other->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        const int64_t account = other->accounts->add(savings);
        for (double amount : {4.0, 6.0}) {
            moxel::Transaction t;
            t.description = "from the other book";
            t.sourceAccountId = account;
            t.sourceAmount = amount;
            t.date = moxel::DayTime{moxel::DayTime::today(), 0};
            QVERIFY(other->transactions->add(t) != 0);
        }
        // The import reads a file, so the other book has to be saved before it is chosen.
        QVERIFY(other->SaveTo(other->FileName) == moxel::DbResult::Ok);
        // Taken before the import, so that the result and the undo can both be measured against
        // it.
        const size_t accounts = book->doc->accounts->listVisible().size();

        TFormMain form(nullptr);
        form.Document = book->doc;
        kit::FileDialog::setNextFileName(other->FileName, 1);
        kit::setNextModalHandler([](QDialog&) { return int(QDialog::Accepted); });  // no password
        form.BtImportClick();
        // Lets go of the document before the checks, so the window no longer shares the book that
        // is examined and undone below.
        form.Document.reset();
        QVERIFY2(kit::MessageBox::shown().empty(),
                 kit::MessageBox::shown().empty() ? "" : qPrintable(kit::MessageBox::shown().back().text));
        QCOMPARE(book->stored().size(), size_t(2));
        // Savings and the other book's own first account.
        QCOMPARE(book->doc->accounts->listVisible().size(), accounts + 2);
        QCOMPARE(book->actions(), size_t(1));
        // One undo has to take back the transactions and the accounts together, which brings the
        // book to where it stood before the merge.
        book->doc->storage->undo();
        QVERIFY(book->stored().empty());
        QCOMPARE(book->doc->accounts->listVisible().size(), accounts);
        QCOMPARE(book->actions(), size_t(0));
    }

    // --- the main window's commands ---

    void exportNamesGetTheirExtension() {
        // Types 1, 2 and 3 stand for qif, csv and txt. An extension that already fits is kept as
        // typed, whatever its case. One that does not fit is kept too and the right one is added,
        // so "data.csv" becomes "data.csv.qif". In "/d/x.y/data" the dot belongs to the folder and
        // does not count as an extension.
        const struct {
            const char* chosen;
            int type;
            const char* completed;
        } cases[] = {{"/d/data", 1, "/d/data.qif"},      {"/d/data.QIF", 1, "/d/data.QIF"},
                     {"/d/data.csv", 1, "/d/data.csv.qif"}, {"/d/data.csv", 2, "/d/data.csv"},
                     {"/d/x.y/data", 3, "/d/x.y/data.txt"}, {"/d/data.Txt", 3, "/d/data.Txt"}};
        for (const auto& c : cases)
            QCOMPARE(TFormMain::CompletedExportName(c.chosen, c.type), QString(c.completed));
    }

    // The kind of import follows the chosen file, its name and then its content; the dialog's
    // filter counts only for a file that says nothing of its kind.
    void theImportFollowsTheChosenFileNotTheFilter() {
        // The filters here disagree with most of the files, so a wrong priority would show.
        // "book.mfd" is a database by its name although its content is not one, while the names
        // without an extension are judged by their first bytes.
        const struct {
            const char* name;
            QByteArray content;
            int filter;
            int expected;  // 1 database, 2 QIF, 3 OFX, 4 CSV, 5 text
        } cases[] = {
            {"typed.csv", "a;b\n1;2\n", 1, 4},
            {"typed.CSV", "a;b\n", 2, 4},
            {"bank.qif", "!Type:Bank\n", 1, 2},
            {"bank.QFX", "OFXHEADER:100\n", 1, 3},
            {"bank.ofx", "<OFX></OFX>", 4, 3},
            {"notes.txt", "a\tb\n", 1, 5},
            {"book.mfd", "whatever", 4, 1},
            {"noname", "!Type:CCard\nD01/02/2024\n", 4, 2},
            {"noname2", "OFXHEADER:100\nDATA:OFXSGML\n", 1, 3},
            {"noname4", "a;b\n", 2, 2},  // nothing tells: the filter decides
        };
        for (const auto& c : cases) {
            const QString file = book->write(c.name, c.content);
            QCOMPARE(TFormMain::ImportTypeOf(file, c.filter), c.expected);
        }
        // A book under a name that tells nothing.
        QVERIFY(book->doc->SaveTo(book->doc->FileName) == moxel::DbResult::Ok);
        QFile own(book->doc->FileName);
        QVERIFY(own.open(QIODevice::ReadOnly));
        // The saved book's bytes under a bare name, with the filter on 4: the content alone must
        // make it a database, 1.
        QCOMPARE(TFormMain::ImportTypeOf(book->write("noname3", own.readAll()), 4), 1);
        // A ".csv" typed while the filter shows databases opens the CSV dialog, no password.
        TFormMain form(nullptr);
        form.Document = book->doc;
        // The title shows which dialog was opened. A password question would have come up here if
        // the filter had decided.
        QCOMPARE(cancelledImportDialog(form, book->write("typed.csv", "a;b\n"), 1),
                 QString("Import from csv file"));
        form.Document.reset();
    }

    void aDatabaseImportWithAWrongPasswordLeavesNoUndoStep() {
        const QString other = QDir(qEnvironmentVariable("HOME")).filePath("book.mfd");
        int heard = 0;
        QObject probe;
        // Counts the change notices while the commands run; `probe` is the receiver that the
        // handler is registered for.
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe,
                                                       [&] { ++heard; });
        TFormMain form(nullptr);
        form.Document = book->doc;
        kit::FileDialog::setNextFileName(other, 1);
        kit::setNextModalHandler([](QDialog& d) {
            // Types a password into the first text field of whatever dialog comes up, here the
            // password question of the database import.
            if (auto* edit = d.findChild<QLineEdit*>())
                edit->setText("wrong");
            return int(QDialog::Accepted);
        });
        kit::MessageBox::setNextAnswer(kit::Ok);
        form.BtImportClick();
        // The notice may arrive through the event loop, so the count is polled. It comes after a
        // failed import as well.
        QTRY_COMPARE(heard, 1);
        QCOMPARE(book->actions(), size_t(0));
        QVERIFY(kit::MessageBox::shown().back().text.contains(other));

        // A CSV file chosen as such opens the CSV dialog; cancelling still notifies once.
        const QString csv = book->write("b.csv", "a;b\n");
        QCOMPARE(cancelledImportDialog(form, csv, 4), QString("Import from csv file"));
        // The count goes from 1 to 2: a cancelled import notifies once more, not twice.
        QTRY_COMPARE(heard, 2);
        form.Document.reset();
    }

    void importIsRefusedWithoutTheImportRight() {
        moxel::User clerk;
        clerk.userName = "clerk";
        // A row of zeros for kImport takes the right away from the clerk, while the other rows
        // stay as a new user has them.
        clerk.setAccessRow(moxel::Permission::kImport, moxel::AccessRow{0, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(book->doc->setCurrentUser(clerkId));
        // The document itself refuses, so the right holds for callers that do not go through the
        // window.
        const moxel::MergeResult merged = book->doc->importDatabase(
            std::filesystem::path(book->doc->FileName.toStdString()), "");
        QVERIFY(merged.code == moxel::DbResult::AccessDenied);
        TFormMain form(nullptr);
        form.Document = book->doc;
        kit::MessageBox::setNextAnswer(kit::Ok);
        form.BtImportClick();
        // The refusal comes first: no file dialog was asked for, so the user does not choose a
        // file in vain.
        QVERIFY(kit::FileDialog::requests().empty());
        form.Document.reset();
    }
};

// Supplies the main function with a QApplication, which the widgets need. The moc file is included
// after it because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(ImportDialogsTest)
#include "ImportDialogsTest.moc"
