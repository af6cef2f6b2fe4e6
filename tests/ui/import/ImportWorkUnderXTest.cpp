// The import's OK on a real X server with a window manager (run by UnderX.sh), as a person meets
// it: the transactions made from the file, then the preview's rows and duplicates, are made on
// a worker while the dialog shows their count and a Cancel, and the window takes the keys a
// person types meanwhile (sent through the server by xdotool). Escape stops the work; nothing of
// it stays: no preview, no categories, no undo step, nothing stored.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "ImportBook.h"
#include "kit/KeysForModal.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/StrayKeys.h"
#include "kit/Worker.h"
#include "ui/common/ResourcesForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/ImportPreviewForm.h"

namespace {

// The store's write lock, held on a thread of its own until released: a worker's work waits at
// its first read of the books for as long as the test needs it to.
class BooksHeld {
  public:
    explicit BooksHeld(moxel::Storage& store) {
        std::promise<void> taken;
        holder_ = std::thread([&store, &taken, this] {
            const auto lock = store.writeLock();
            taken.set_value();
            std::unique_lock<std::mutex> guard(mutex_);
            released_.wait(guard, [this] { return release_; });
        });
        taken.get_future().wait();
    }
    ~BooksHeld() { release(); }
    void release() {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            release_ = true;
        }
        released_.notify_all();
        if (holder_.joinable())
            holder_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::thread holder_;
};

// What the work's progress window showed, and whether the Escape typed at it was taken while
// the work went on.
struct Seen {
    QString count;
    bool cancelOffered = false;
    bool escapeTaken = false;
};

// Watches for the work's progress window while the books are held: types Escape through the X
// server once it shows, waits for its Cancel to be pressed by it (the button disabled), then
// lets the work go on. Gives up after a few seconds of either, letting the work go on too.
class EscapeAtTheWork : public QObject {
  public:
    EscapeAtTheWork(BooksHeld& held, Seen& seen) : held_(held), seen_(seen) {
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start(20);
        started_.start();
    }

  private:
    void look() {
        auto* bar = qobject_cast<QProgressDialog*>([] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("BookWorkProgress") && top->isVisible())
                    return top;
            return static_cast<QWidget*>(nullptr);
        }());
        if (!typed_) {
            if (!bar || !bar->isActiveWindow()) {
                if (started_.elapsed() > 10000)
                    done();
                return;
            }
            seen_.count = bar->labelText();
            QPushButton* cancel = bar->findChild<QPushButton*>();
            seen_.cancelOffered = cancel && cancel->isVisible() && cancel->isEnabled();
            QProcess::execute("xdotool", {"key", "Escape"});
            typed_ = true;
            started_.restart();
            return;
        }
        QPushButton* cancel = bar ? bar->findChild<QPushButton*>() : nullptr;
        if (cancel && !cancel->isEnabled()) {
            seen_.escapeTaken = true;
            done();
        } else if (started_.elapsed() > 5000) {
            done();
        }
    }
    void done() {
        poll_.stop();
        held_.release();
    }

    BooksHeld& held_;
    Seen& seen_;
    QTimer poll_;
    QElapsedTimer started_;
    bool typed_ = false;
};

}  // namespace

class ImportWorkUnderXTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ImportBook> book;

    // Rows of a statement, each with a category of its own: the categories the work makes.
    QString statement(int rows) {
        QByteArray text;
        for (int i = 0; i < rows; ++i)
            text += "0" + QByteArray::number(1 + i % 9) + "/02/24;shop " + QByteArray::number(i) +
                    ";-" + QByteArray::number(1 + i % 40) + ";Kind " + QByteArray::number(i) + "\n";
        return book->write("statement.csv", text);
    }
    // Nothing of a stopped import stays, and nothing was said.
    void nothingStays(size_t messagesBefore) {
        QVERIFY(book->doc->categories->pending.empty());
        QCOMPARE(book->actions(), size_t(0));
        QVERIFY(book->stored().empty());
        QCOMPARE(kit::MessageBox::shown().size(), messagesBefore);
    }

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("types through an X server: run by UnderX.sh");
        static TFormResources resources;
        // As the program holds the keys typed ahead of a window.
        kit::keepKeysOfClosedWindows(*qApp);
        kit::keysTypedAheadGoToModals(*qApp);
    }
    void init() {
        book = ImportBook::forNextTest();
        QVERIFY(book->doc);
    }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(20000));
        book.reset();
    }

    // The CSV dialog's OK: the file's rows are made into transactions on a worker.
    void escapeStopsTheRowsMadeFromTheFile() {
        const QString path = statement(3000);
        const size_t messages = kit::MessageBox::shown().size();
        TFormCSVImport dialog(nullptr);
        Seen seen;
        bool previewShown = false, stillOpen = false;
        kit::setNextModalHandler([&](QDialog&) {
            if (!QTest::qWaitFor([&] { return !dialog.IsReading(); }, 20000))
                return int(QDialog::Rejected);
            dialog.CBDateFormat->setCurrentText(QStringLiteral("dd/MM/yy"));
            dialog.ColumnTypes = {moxel::CsvColumn::kDate, moxel::CsvColumn::kName,
                                  moxel::CsvColumn::kAmount, moxel::CsvColumn::kCategory};
            kit::setNextModalHandler([&](QDialog&) {
                previewShown = true;
                return int(QDialog::Rejected);
            });
            {
                BooksHeld held(*book->doc->storage);
                EscapeAtTheWork escape(held, seen);
                dialog.BtOKClick();
            }
            stillOpen = dialog.isVisible() && dialog.isEnabled();
            return int(QDialog::Rejected);
        });
        dialog.Execute(book->doc, path, 0);
        kit::detail::resetModalHandlers();
        QVERIFY2(QRegularExpression("^Transactions: \\d+ / 3000$").match(seen.count).hasMatch(),
                 qPrintable(seen.count));
        QVERIFY(seen.cancelOffered);
        QVERIFY(seen.escapeTaken);
        QVERIFY(!previewShown);
        QVERIFY(stillOpen);
        nothingStays(messages);
    }

    // The preview's rows, their cells and duplicates, made on a worker.
    void escapeStopsThePreviewsRows() {
        std::vector<moxel::Transaction> transactions(3000);
        for (size_t i = 0; i < transactions.size(); ++i) {
            transactions[i].sourceAccountId = book->cash;
            transactions[i].sourceAmount = 1.0 + static_cast<double>(i % 40);
            transactions[i].date = moxel::DayTime(moxel::DayTime::today() - int32_t(i % 30), 0);
        }
        const auto given = transactions;
        const size_t messages = kit::MessageBox::shown().size();
        QWidget owner;
        owner.setWindowTitle("Import");
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        TFormImportPreview preview(&owner);
        Seen seen;
        bool shown = false, confirmed = true;
        kit::setNextModalHandler([&](QDialog&) {
            shown = true;
            return int(QDialog::Accepted);
        });
        {
            BooksHeld held(*book->doc->storage);
            EscapeAtTheWork escape(held, seen);
            confirmed = preview.Execute(book->doc, transactions, true, {});
        }
        kit::detail::resetModalHandlers();
        QCOMPARE(seen.count, QString("Transactions: 0 / 3000"));
        QVERIFY(seen.cancelOffered);
        QVERIFY(seen.escapeTaken);
        QVERIFY(!shown);
        QVERIFY(!confirmed);
        QCOMPARE(transactions.size(), given.size());
        nothingStays(messages);
    }
};

QTEST_MAIN(ImportWorkUnderXTest)
#include "ImportWorkUnderXTest.moc"
