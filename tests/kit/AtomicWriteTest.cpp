/*
 * Checks that writing a file in one step leaves either the new content or what was there before,
 * with the right permissions and no stray files. The tests share one temporary folder, which init
 * empties before each of them. They write through kit::writeFileAtomic and then read content, mode
 * and folder listing straight from the disk.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "kit/AtomicWrite.h"

class AtomicWriteTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The marker keeps a file that cannot be opened apart from an empty one.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The mask drops the file type and keeps the permission bits; 0 stands for a failed stat.
    static unsigned mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Hidden entries are listed too, so a leftover temporary file shows up even if its name starts
    // with a dot.
    QStringList files() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

  private slots:
    void init() {
        for (const QString& name : files()) {
            const QFileInfo entry(dir.filePath(name));
            // isDir() follows links, so without the second check a link to a folder would be
            // treated as that folder and its target emptied.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }

    void aNewFileIsOwnerOnly() {
        const QString path = dir.filePath("export.csv");
        QVERIFY(kit::writeFileAtomic(path, "a;b\n"));
        QCOMPARE(read(path), QByteArray("a;b\n"));
        QCOMPARE(mode(path), 0600u);
        QCOMPARE(files(), QStringList{"export.csv"});
    }

    void aReplacedFileKeepsItsMode() {
        const QString path = dir.filePath("book.mfd");
        QVERIFY(kit::writeFileAtomic(path, "old"));
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(kit::writeFileAtomic(path, "new"));
        QCOMPARE(read(path), QByteArray("new"));
        QCOMPARE(mode(path), 0640u);
        // Asking for OwnerOnly overrides the mode kept above: 0640 becomes 0600.
        QVERIFY(kit::writeFileAtomic(path, "secret", moxel::format::FileAccess::OwnerOnly));
        QCOMPARE(mode(path), 0600u);
    }

    void aLinkIsFollowed() {
        QVERIFY(QDir(dir.path()).mkdir("real"));
        const QString target = dir.filePath("real/settings.ini");
        const QString link = dir.filePath("settings.ini");
        QVERIFY(kit::writeFileAtomic(target, "old"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(kit::writeFileAtomic(link, "new"));
        // Renaming over the link itself would have put a plain file in its place and left the
        // target old.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read(target), QByteArray("new"));
        QCOMPARE(QDir(dir.filePath("real")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"settings.ini"});
    }

    void aFailedWriteLeavesWhatWasThere() {
        // A folder in the target's place: the rename fails, whoever runs the test.
        QVERIFY(QDir(dir.path()).mkpath("book.mfd/inside"));
        QVERIFY(!kit::writeFileAtomic(dir.filePath("book.mfd"), "new"));
        QVERIFY(QFileInfo(dir.filePath("book.mfd/inside")).isDir());
        QCOMPARE(files(), QStringList{"book.mfd"});  // no temporary file left

        QVERIFY(!kit::writeFileAtomic(dir.filePath("missing/book.mfd"), "new"));
    }
};

QTEST_GUILESS_MAIN(AtomicWriteTest)
#include "AtomicWriteTest.moc"
