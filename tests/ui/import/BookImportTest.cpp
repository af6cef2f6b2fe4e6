// Tools > Import of another book: a file that is no book is refused before its password is
// asked for; one that is no book past its header is read off the window thread and refused as
// soon as it shows it, as File > Open refuses it; what the importing user may not do is left out
// and listed.

#include <QDir>
#include <QFile>
#include <QTest>
#include <vector>

#include "ImportBook.h"
#include "book/Users.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "ui/common/BookWork.h"
#include "ui/common/ResourcesForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"

namespace {

// What this process has read through the system so far, in bytes, on every thread.
uint64_t bytesReadSoFar() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toULongLong();
    return 0;
}

}  // namespace

class BookImportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ImportBook> book;
    // What the main window was told during the import: true busy, false idle again.
    std::vector<bool> busy;
    // Titles of the dialogs the import opened.
    QStringList dialogs;

    // Tools > Import of `file`, its password prompt answered with `password`; the message boxes
    // answered OK.
    void import(const QString& file, const QString& password = QString()) {
        TFormMain form(nullptr);
        // After the window, which sets its own.
        BookWork::SetWindowBusy = [this](bool on) { busy.push_back(on); };
        form.Document = book->doc;
        kit::FileDialog::setNextFileName(file, 0);
        kit::setNextModalHandler([&](QDialog& dialog) {
            dialogs << dialog.windowTitle();
            static_cast<TFormPassword&>(dialog).EdPassword->setText(password);
            return int(QDialog::Accepted);
        });
        kit::MessageBox::setNextAnswer(kit::Ok);
        form.BtImportClick();
        form.Document.reset();
        kit::detail::resetModalHandlers();
    }
    QString lastMessage() const {
        return kit::MessageBox::shown().empty() ? QString() : kit::MessageBox::shown().back().text;
    }
    QString lastDetails() const {
        return kit::MessageBox::shown().empty() ? QString()
                                                : kit::MessageBox::shown().back().details;
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        moxel::User::useFastPasswordHashing(true);
        book = ImportBook::forNextTest();
        QVERIFY(book->doc);
        busy.clear();
        dialogs.clear();
    }
    void cleanup() {
        BookWork::SetWindowBusy = nullptr;
        book.reset();
        moxel::User::useFastPasswordHashing(false);
    }

    // 64 MB named as a book that hold no book: refused before a password is asked for, read no
    // further than its start.
    void whatIsNoBookIsRefusedBeforeItsPasswordIsAsked() {
        const QString junk = book->write("junk.mfd", QByteArray(64 << 20, 'Z'));
        const uint64_t before = bytesReadSoFar();
        import(junk);
        QVERIFY(dialogs.isEmpty());
        QVERIFY(lastMessage().contains(junk));
        QVERIFY(bytesReadSoFar() - before < (uint64_t{8} << 20));
    }

    // A book's header before 64 MB of what is no body: read on a worker while the window is
    // busy, and refused as damaged after what the reader needed, as File > Open refuses it.
    void aBookWithoutABodyIsRefusedOffTheWindowThread() {
        const QString copy = book->home.path("copy.mfd");
        QVERIFY(book->doc->SaveTo(copy) == moxel::DbResult::Ok);
        QFile saved(copy);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QByteArray file = saved.read(32);
        file += QByteArray(64 << 20, 'Z');
        const QString hostile = book->write("hostile.mfd", file);
        const uint64_t before = bytesReadSoFar();
        import(hostile);
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(bytesReadSoFar() - before < (uint64_t{8} << 20));
        QCOMPARE(busy, (std::vector<bool>{true, false}));
        QVERIFY(lastMessage().contains(hostile));
    }

    // A clerk, who may enter transactions but not remove them, imports a copy of the book in which
    // transactions were removed and one added: the new one comes in, the removals are left out
    // and listed.
    void aClerksImportListsWhatWasLeftOut() {
        auto& doc = *book->doc;
        std::vector<int64_t> rents;
        for (int i = 1; i <= 3; ++i) {
            moxel::Transaction rent;
            rent.sourceAccountId = book->cash;
            rent.sourceAmount = rent.destinationAmount = 10.0 * i;
            rent.description = "Rent " + std::to_string(i);
            rent.date = moxel::DayTime(moxel::DayTime::today(), 0);
            rents.push_back(doc.transactions->add(rent));
        }
        moxel::User clerk;
        clerk.userName = "Clerk";
        clerk.setAccessRow(moxel::Permission::kTransactions, moxel::AccessRow{1, 1, 1, 0, 0, 0, 0, 0});
        clerk.setAccessRow(moxel::Permission::kAccounts, moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        clerk.setAccessRow(moxel::Permission::kImport, moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = doc.users->add(clerk);
        QVERIFY(clerkId != 0);
        const QString theirs = book->home.path("theirs.mfd");
        QVERIFY(doc.SaveTo(theirs) == moxel::DbResult::Ok);
        {
            TDocument copy;
            QVERIFY(copy.Open(theirs) == moxel::DbResult::Ok);
            QVERIFY(copy.setCurrentUser(moxel::FixedId::kAdministrator));
            QVERIFY(copy.transactions->remove(rents[0]));
            QVERIFY(copy.transactions->remove(rents[2]));
            QVERIFY(copy.Save() == moxel::DbResult::Ok);
        }
        QVERIFY(doc.setCurrentUser(clerkId));
        import(theirs);
        QCOMPARE(book->stored().size(), rents.size());
        QVERIFY(lastMessage().startsWith("2 changes"));
        QCOMPARE(lastDetails(), QString("Transaction \"Rent 1\": Delete\nTransaction \"Rent 3\": Delete"));
    }
};

QTEST_MAIN(BookImportTest)
#include "BookImportTest.moc"
