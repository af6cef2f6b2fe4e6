/*
 * Exercises an INI reader and writer against real files in a temporary folder, comparing both what
 * the object answers and the bytes on disk. Most tests share one settings path, which is removed
 * before a test or data row starts. A second IniFile on the same path serves as the check that a
 * value reached the file and not just the first object's memory. The later tests cover several
 * threads on one object, and the written-behind mode, where a write is visible to reads at once
 * but reaches the disk on a flush, when the mode is turned off or when the object is destroyed.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "kit/IniFile.h"

using kit::IniFile;

class IniFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path() const { return dir.filePath("settings.ini"); }

    // A file that cannot be opened gives the same empty array as an empty file.
    QByteArray contents() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The QFile closes at the end of this helper, so the text is on disk before the caller creates
    // or uses an IniFile.
    void setContents(const QByteArray& text) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

  private slots:
    // Qt Test calls init before each test function and again before each data row, while the
    // folder lives as long as the test object. Without the removal, keys from one row would still
    // be there in the next.
    void init() { QFile::remove(path()); }

    void stringsRoundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "hello";
        QTest::newRow("empty") << "";
        // Blanks at the ends, and the quotes in the rows below, are what a reader that trims and
        // unquotes would lose, so the writer has to protect them.
        QTest::newRow("spaces at the ends") << "  padded  ";
        QTest::newRow("tab at the end") << "x\t";
        QTest::newRow("enclosed in quotes") << "\"quoted\"";
        QTest::newRow("one quote") << "\"";
        QTest::newRow("equals and semicolons") << "a=b;c#d";
        QTest::newRow("brackets") << "[Main]";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Сбережения € 😀");
        QTest::newRow("path") << "/home/u/Moxel Finance/book.mfd";
    }
    void stringsRoundTrip() {
        QFETCH(QString, value);
        {
            // This object ends with the block; its own read shows that the value survives before a
            // second object is involved.
            IniFile ini(path());
            QVERIFY(ini.writeString(u"Main", u"key", value));
            QCOMPARE(ini.readString(u"Main", u"key", "def"), value);
        }
        IniFile fresh(path());  // from the file, not the cache
        QCOMPARE(fresh.readString(u"Main", u"key", "def"), value);
    }

    void numbersRoundTrip() {
        IniFile ini(path());
        // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
        // negating that literal would give a wider type. The 64-bit list does the same for its
        // minimum.
        const int ints[] = {0, 1, -1, 2147483647, -2147483647 - 1};
        const int64_t longs[] = {0, -1, 9223372036854775807LL, -9223372036854775807LL - 1,
                                 638000000000000000LL};
        for (int v : ints) {
            QVERIFY(ini.writeInt(u"Numbers", u"int", v));
            // A new object reads from the file, and the default 42 is not among the values, so
            // falling back to it cannot pass for a successful read.
            QCOMPARE(IniFile(path()).readInt(u"Numbers", u"int", 42), v);
        }
        for (int64_t v : longs) {
            QVERIFY(ini.writeInt64(u"Numbers", u"long", v));
            QCOMPARE(IniFile(path()).readInt64(u"Numbers", u"long", 42), v);
        }
    }

    // The default in these rows is 7, which no stored text spells, so a 7 in the result means the
    // text was rejected.
    void notANumberReadsAsDefault_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<qint64>("expected64");
        QTest::newRow("missing") << QByteArray() << 7 << 7LL;
        QTest::newRow("empty") << QByteArray("n=") << 7 << 7LL;
        QTest::newRow("text") << QByteArray("n=abc") << 7 << 7LL;
        QTest::newRow("trailing letters") << QByteArray("n=12x") << 7 << 7LL;
        QTest::newRow("fraction") << QByteArray("n=1.5") << 7 << 7LL;
        // This is 2 to the power of 32. Cut down to 32 bits it would read as 0, so the int read
        // must give the default while the 64-bit read gives the number.
        QTest::newRow("beyond 32 bits") << QByteArray("n=4294967296") << 7 << 4294967296LL;
        // One more than the largest signed 64-bit value, so both reads fall back.
        QTest::newRow("beyond 64 bits") << QByteArray("n=9223372036854775808") << 7 << 7LL;
        QTest::newRow("spaces around") << QByteArray("n =  12  ") << 12 << 12LL;
        QTest::newRow("negative") << QByteArray("n=-3") << -3 << -3LL;
        QTest::newRow("quoted") << QByteArray("n=\"5\"") << 5 << 5LL;
    }
    void notANumberReadsAsDefault() {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        QFETCH(qint64, expected64);
        // For the missing row stored is empty, which leaves the section with a blank line and no
        // key.
        setContents("[Main]\n" + stored + "\n");
        IniFile ini(path());
        QCOMPARE(ini.readInt(u"Main", u"n", 7), expected);
        QCOMPARE(ini.readInt64(u"Main", u"n", 7), expected64);
    }

    void namesAreCaseInsensitive() {
        IniFile ini(path());
        QVERIFY(ini.writeInt(u"MainWindow", u"windowWidth", 800));
        QCOMPARE(ini.readInt(u"MAINWINDOW", u"WINDOWWIDTH", 0), 800);
        QVERIFY(ini.writeInt(u"mainwindow", u"WindowWidth", 900));  // the same key
        // The second write changes the value but keeps the spelling of the first, and no second
        // section or key appears.
        QCOMPARE(contents(), QByteArray("[MainWindow]\nwindowWidth=900\n"));
    }

    void missingStringReadsAsDefaultButEmptyDoesNot() {
        setContents("[Main]\nempty=\n");
        IniFile ini(path());
        QCOMPARE(ini.readString(u"Main", u"absent", "def"), QString("def"));
        // The key exists, but in another section, so the default applies.
        QCOMPARE(ini.readString(u"Other", u"empty", "def"), QString("def"));
        QCOMPARE(ini.readString(u"Main", u"empty", "def"), QString(""));
    }

    void writesKeepTheOtherLines() {
        setContents(
            "; written by hand\r\n"
            "[Main]\r\n"
            "FontSize=10\r\n"
            "odd line without equals\r\n"
            "\r\n"
            "[LastDocuments]\r\n"
            "0=/a.mfd\r\n"
            "[Main]\r\n"
            "FontSize=99\r\n");
        IniFile ini(path());
        // An existing key is changed in place, in the first of the two Main sections, although the
        // case differs.
        QVERIFY(ini.writeInt(u"main", u"fontsize", 11));
        // A new key goes after the last line of its section that is not blank, so the empty line
        // before the next header stays where it was.
        QVERIFY(ini.writeInt(u"Main", u"DarkMode", 1));
        QVERIFY(ini.writeString(u"LastDocuments", u"1", u"/b.mfd"));
        QVERIFY(ini.writeString(u"New", u"k", u"v"));
        // The file had CRLF line ends and comes back with LF throughout. The comment, the line
        // without an equals sign and the second Main section are kept.
        QCOMPARE(contents(), QByteArray("; written by hand\n"
                                        "[Main]\n"
                                        "FontSize=11\n"
                                        "odd line without equals\n"
                                        "DarkMode=1\n"
                                        "\n"
                                        "[LastDocuments]\n"
                                        "0=/a.mfd\n"
                                        "1=/b.mfd\n"
                                        "[Main]\n"
                                        "FontSize=99\n"
                                        "[New]\n"
                                        "k=v\n"));
        // Only the first section of a name counts.
        QCOMPARE(ini.readInt(u"Main", u"FontSize", 0), 11);
    }

    void refusedWritesChangeNothing_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Written as it stands, this value would end its line and add a header and a DarkMode key
        // of its own.
        QTest::newRow("LF in the value") << "Main"
                                         << "syncToken"
                                         << "x\n[Main]\nDarkMode=1";
        QTest::newRow("CR in the value") << "Main"
                                         << "syncToken"
                                         << "x\rDarkMode=1";
        QTest::newRow("LF in the key") << "Main"
                                       << "a\nb"
                                       << "1";
        QTest::newRow("CR in the section") << "Ma\rin"
                                           << "k"
                                           << "1";
        QTest::newRow("bracket in the section") << "a]b"
                                                << "k"
                                                << "1";
        QTest::newRow("equals in the key") << "Main"
                                           << "a=b"
                                           << "1";
        // On a line of its own this key would start with a bracket and look like a header when
        // read back.
        QTest::newRow("key like a section") << "Main"
                                            << "[Other]"
                                            << "1";
        QTest::newRow("key like a comment") << "Main"
                                            << ";k"
                                            << "1";
        // The key is a single blank, which counts as empty.
        QTest::newRow("empty key") << "Main"
                                   << " "
                                   << "1";
        QTest::newRow("empty section") << ""
                                       << "k"
                                       << "1";
    }
    void refusedWritesChangeNothing() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        setContents("[Main]\nsyncToken=old\n");
        IniFile ini(path());
        // A refusal has to show in three places: the result is false, the file keeps its bytes,
        // and the object still answers with the old value.
        QVERIFY(!ini.writeString(section, key, value));
        QCOMPARE(contents(), QByteArray("[Main]\nsyncToken=old\n"));
        QCOMPARE(ini.readString(u"Main", u"syncToken", ""), QString("old"));
    }

    void fileIsOwnerOnly() {
        setContents("[Main]\n");
        // The file starts out readable by group and others, so the mode checked below must come
        // from the write and not from how the file was created.
        QVERIFY(QFile::setPermissions(
            path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        IniFile ini(path());
        QVERIFY(ini.writeString(u"Main", u"syncToken", u"secret"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries and leaves the permissions.
        QCOMPARE(st.st_mode & 0777, 0600u);
        // Hidden files are listed too, so a leftover whose name starts with a dot would be
        // noticed. Folders are not listed, so one made by another test does not matter.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) ==
                QStringList{"settings.ini"});  // no temporary file left
    }

    void readsAgainAfterAnotherWriter() {
        // Both objects stay alive throughout, so each has to notice that the other changed the
        // file after its own last access.
        IniFile first(path()), second(path());
        QVERIFY(first.writeInt(u"Main", u"n", 1));
        QCOMPARE(second.readInt(u"Main", u"n", 0), 1);
        QVERIFY(second.writeInt(u"Main", u"n", 2));
        QVERIFY(second.writeInt(u"Main", u"m", 3));
        QCOMPARE(first.readInt(u"Main", u"n", 0), 2);
        QVERIFY(first.writeInt(u"Main", u"k", 4));  // keeps the other writer's keys
        QCOMPARE(second.readInt(u"Main", u"m", 0), 3);
        QCOMPARE(second.readInt(u"Main", u"k", 0), 4);
    }

    void failedWriteReportsFalse() {
        // The parent folder does not exist and the write does not create it. The read afterwards
        // gives the default, so a failed direct write leaves no value behind in the object.
        IniFile ini(dir.filePath("missing-folder/settings.ini"));
        QVERIFY(!ini.writeInt(u"Main", u"n", 1));
        QCOMPARE(ini.readInt(u"Main", u"n", 5), 5);
    }

    void outsideNamesBecomeOneSection_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Bank export";
        // Used raw as a header, this name would close its bracket early and set DarkMode in Main.
        QTest::newRow("header injection") << "x]\n[Main]\nDarkMode=1";
        QTest::newRow("specials") << "a%b=c;d#e/f\\g\"h[i]";
        QTest::newRow("spaces at the ends") << "  name ";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Выписка банка");
        // A name that already looks like an escape must come back as these three characters, not
        // as the character it might stand for.
        QTest::newRow("looks encoded") << "%41";
    }
    void outsideNamesBecomeOneSection() {
        QFETCH(QString, name);
        const QString section = IniFile::encodeSection(name);
        QCOMPARE(IniFile::decodeSection(section), name);
        IniFile ini(path());
        QVERIFY(ini.writeString(section, u"Delimiter", u";"));
        QCOMPARE(IniFile(path()).readString(section, u"Delimiter", ""), QString(";"));
        // One bracket in the whole file means one header. The specials row has a bracket in the
        // name itself, so that one has to be encoded as well.
        QCOMPARE(contents().count('['), 1);
        QCOMPARE(ini.readInt(u"Main", u"DarkMode", 0), 0);
    }

    void aSettingsFileThatIsNoRegularFileReadsAsEmpty() {
        // Opening a pipe for reading normally blocks until a writer appears, so a reader that did
        // not look at the file type first could hang here.
        QVERIFY(::mkfifo(QFile::encodeName(path()).constData(), 0600) == 0);
        IniFile pipe(path());
        QCOMPARE(pipe.readString(u"Main", u"Language", "none"), QString("none"));
        QVERIFY(!pipe.writeString(u"Main", u"Language", u"German"));
        // The refused write must not have replaced the pipe with a regular file.
        QVERIFY(QFileInfo(path()).isFile() == false);
        // This device never reports an end, so reading it whole would not finish.
        IniFile zero("/dev/zero");
        QCOMPARE(zero.readInt(u"Main", u"FontSize", 10), 10);
        QFile::remove(path());
    }

    // Four threads share one object and write 25 keys each under different names, so 100 keys must
    // be in the file at the end. A write that saved an outdated copy of the file would drop keys
    // of another thread.
    void concurrentWritersLoseNothing() {
        IniFile ini(path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&ini, t] {
                for (int i = 0; i < 25; ++i) {
                    const QString key = QString("k%1_%2").arg(t).arg(i);
                    ini.writeInt(u"Threads", key, i);
                    ini.readInt(u"Threads", key, -1);
                }
            });
        // The joins come before the check, so no write is still running when the fresh object
        // reads the file.
        for (auto& thread : threads) thread.join();
        IniFile fresh(path());
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 25; ++i)
                QCOMPARE(fresh.readInt(u"Threads", QString("k%1_%2").arg(t).arg(i), -1), i);
    }

    // Written behind: what is read changes at once, the file once the writer got to it, and
    // nothing written is lost however the writes end: flushed, or the object going away.
    void writtenBehindReachesTheFile_data() {
        QTest::addColumn<bool>("flushed");
        QTest::newRow("flushed") << true;
        QTest::newRow("at the end") << false;
    }
    void writtenBehindReachesTheFile() {
        QFETCH(bool, flushed);
        setContents("; written by hand\n[Main]\nFontSize=10\n");
        {
            IniFile ini(path());
            ini.setWrittenBehind(true);
            // The Qt Test macros return from the function they stand in, which in a worker would
            // only leave the lambda. The threads count their misses instead, and the main thread
            // compares the sum after the joins.
            std::atomic<int> unseen = 0;
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&ini, &unseen, t] {
                    for (int i = 0; i < 25; ++i) {
                        const QString key = QString("k%1_%2").arg(t).arg(i);
                        // The values run from 0 to 24, so the default -1 cannot be mistaken for
                        // one. The thread must see its own write at once, whether or not the file
                        // has it yet.
                        if (!ini.writeInt(u"Threads", key, i) ||
                            ini.readInt(u"Threads", key, -1) != i)
                            ++unseen;
                    }
                });
            for (auto& thread : threads) thread.join();
            QCOMPARE(unseen.load(), 0);
            QVERIFY(ini.writeInt(u"main", u"fontsize", 11));
            QCOMPARE(ini.readInt(u"Main", u"FontSize", 0), 11);
            if (flushed) {
                QVERIFY(ini.flush());
                // Only the start is compared, because the order in which the threads add their
                // keys differs from run to run.
                QVERIFY(contents().startsWith("; written by hand\n[Main]\nFontSize=11\n"));
            }
        }
        // The writing object is gone by now. In the row without a flush, its destruction is what
        // had to bring the pending writes to the file.
        IniFile fresh(path());
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 25; ++i)
                QCOMPARE(fresh.readInt(u"Threads", QString("k%1_%2").arg(t).arg(i), -1), i);
        QCOMPARE(fresh.readInt(u"Main", u"FontSize", 0), 11);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) ==
                QStringList{"settings.ini"});
    }

    void writtenBehindKeepsAnotherWritersKeys() {
        IniFile behind(path()), other(path());
        behind.setWrittenBehind(true);
        QVERIFY(behind.writeInt(u"Main", u"n", 1));
        // The other object reads the file, so the pending write has to be flushed before it can
        // see the key.
        QVERIFY(behind.flush());
        QCOMPARE(other.readInt(u"Main", u"n", 0), 1);
        QVERIFY(other.writeInt(u"Main", u"m", 2));
        QVERIFY(behind.writeInt(u"Main", u"k", 3));
        // At this point k is still pending while m came from the other object. Reads have to
        // combine the file's current content with the waiting edits, and the flush below must
        // merge them in the same way.
        QCOMPARE(behind.readInt(u"Main", u"m", 0), 2);
        QVERIFY(behind.flush());
        QCOMPARE(IniFile(path()).readInt(u"Main", u"m", 0), 2);
        QCOMPARE(IniFile(path()).readInt(u"Main", u"k", 0), 3);
    }

    // The write returns before the disk was reached: one that fails is told by flush, and the
    // edit waits to be tried again instead of being lost.
    void writtenBehindFailureIsToldByFlush() {
        // The folder is not there yet, so the first flush has nowhere to write.
        const QString folder = dir.filePath("later");
        IniFile ini(folder + "/settings.ini");
        ini.setWrittenBehind(true);
        QVERIFY(ini.writeInt(u"Main", u"n", 1));
        QCOMPARE(ini.readInt(u"Main", u"n", 5), 1);
        QVERIFY(!ini.flush());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QDir().mkpath(folder));
        // No new write comes before this second flush, so it succeeds only with the edit kept from
        // the failed one.
        QVERIFY(ini.flush());
        QCOMPARE(IniFile(folder + "/settings.ini").readInt(u"Main", u"n", 5), 1);
    }

    void writtenBehindTurnedOffWritesAtOnce() {
        IniFile ini(path());
        ini.setWrittenBehind(true);
        QVERIFY(ini.writeInt(u"Main", u"n", 1));
        // Turning the mode off writes what is pending before it returns; the file is compared next
        // without a flush.
        ini.setWrittenBehind(false);
        QCOMPARE(contents(), QByteArray("[Main]\nn=1\n"));
        QVERIFY(ini.writeInt(u"Main", u"n", 2));
        QCOMPARE(contents(), QByteArray("[Main]\nn=2\n"));
        // A new object writes directly unless told otherwise, so the missing folder shows in the
        // result of the write itself.
        QVERIFY(!IniFile(dir.filePath("missing-folder/settings.ini")).writeInt(u"Main", u"n", 1));
    }
};

// This variant creates a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
