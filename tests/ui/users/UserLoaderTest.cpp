// The user picker's loader on worker threads while the main thread adds, renames, moves and
// removes users under the store's exclusive lock, as every change path does: run under
// ThreadSanitizer in CI.

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "book/Users.h"
#include "services/Document.h"
#include "ui/pickers/PickerRows.h"

// Three threads keep building the picker's tree through PickerRows::Loader while the main thread
// changes the users. There are few value checks: a race shows up under ThreadSanitizer, and a
// broken tree shows up in the count at the end. The threads are joined before the final tree is
// built and compared with the store.
class UserLoaderTest : public QObject {
    Q_OBJECT

  private slots:
    void loaderReadsWhileUsersChange() {
        QTemporaryDir dir;
        QFile empty(dir.filePath("template.txt"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write("no database");
        empty.close();
        auto doc = std::make_shared<TDocument>();
        QVERIFY(doc->New(empty.fileName()) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);

        std::atomic<bool> stop = false;
        std::atomic<int> loads = 0;
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r)
            readers.emplace_back(
                [&stop, &loads, loader = PickerRows::Loader(doc, [](const TDocument& d) {
                                    return PickerRows::Users(d);
                                })] {
                    while (!stop) {
                        if (loader(0).tree)
                            ++loads;
                        // A short pause between loads, so that three readers don't keep taking the
                        // lock back to back while the main thread waits for exclusive access.
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                });
        int64_t previous = 0;
        for (int i = 0; i < 40; ++i) {
            moxel::User user;
            user.userName = "User " + std::to_string(i);
            // Builds short chains: user 0 is at the top, 1 is below 0, 2 is below 1, and 3 starts
            // at the top again.
            user.setParentId(i % 3 ? previous : 0);
            const int64_t id = doc->users->add(user);
            QVERIFY(id != 0);
            moxel::User renamed = doc->users->get(id);
            renamed.userName += " renamed";
            QVERIFY(doc->users->update(renamed));
            // At i = 4, 9, 14 and so on the user added one step earlier is removed. At 4 that is
            // the parent of the user just added, who has to move up. Eight of the forty users go
            // this way.
            if (i % 5 == 4)
                QVERIFY(doc->users->removeKeepingChildren(previous));
            // Set after the removal, so the next round gets a parent that is still stored.
            previous = id;
        }
        while (loads < 30) std::this_thread::yield();
        stop = true;
        for (std::thread& reader : readers) reader.join();

        // PickerRows::Users is called here without the loader, so the test takes the read lock
        // itself and holds it while it compares tree and list.
        const auto lock = doc->storage->readLock();
        // Every user still stored is in the tree: none hangs off a removed one.
        size_t rows = 0;
        const auto tree = PickerRows::Users(*doc);
        // Walks the tree with its own stack. Children are counted, the root is not, as it stands
        // for no user. A user whose parent is gone would not be reached, and the count would fall
        // short of the list.
        std::vector<const moxel::Node*> work{tree.get()};
        while (!work.empty()) {
            const moxel::Node* row = work.back();
            work.pop_back();
            for (const auto& child : row->children) {
                ++rows;
                work.push_back(child.get());
            }
        }
        QCOMPARE(rows, doc->users->list().size());
    }
};

QTEST_MAIN(UserLoaderTest)
#include "UserLoaderTest.moc"
