/*
 * Checks how accelerator letters are put into menu texts. One test is a table: each row gives a
 * list of texts and the list kit::withMnemonics must return for it. The other builds a small menu
 * bar, runs kit::addMnemonics over it twice and reads the texts back, so it also covers a menu
 * inside a menu and texts changed between two runs.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "kit/Mnemonics.h"

class MnemonicsTest : public QObject {
    Q_OBJECT

  private slots:
    void eachTextGetsALetterOfItsOwn_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first letters") << QStringList{"File", "Edit", "Tools", "Help"}
                                       << QStringList{"&File", "&Edit", "&Tools", "&Help"};
        // S is gone after the first text. "Save as..." then takes the a of its second word and
        // "Sync now" the n, before a letter inside a word is tried.
        QTest::newRow("a later word's start before other letters")
            << QStringList{"Save", "Save as...", "Sync now"}
            << QStringList{"&Save", "Save &as...", "Sync &now"};
        QTest::newRow("any free letter when every word start is taken")
            << QStringList{"Settings", "Sync", "Exit", "Edit"}
            << QStringList{"&Settings", "S&ync", "&Exit", "E&dit"};
        QTest::newRow("letters compare without case")
            << QStringList{"open", "Options"} << QStringList{"&open", "O&ptions"};
        // The letters already given are gathered before the others are handed out: P belongs to
        // the last text, so the first one, though earlier, gets r.
        QTest::newRow("a mnemonic given is kept, and its letter is taken")
            << QStringList{"Print", "E&xport", "&Preview"}
            << QStringList{"P&rint", "E&xport", "&Preview"};
        QTest::newRow("a plain ampersand is no mnemonic")
            << QStringList{"Profit && loss", "Pages"} << QStringList{"&Profit && loss", "P&ages"};
        QTest::newRow("digits count, signs do not")
            << QStringList{"...", "2024", "-"} << QStringList{"...", "&2024", "-"};
        QTest::newRow("no free letter: unchanged")
            << QStringList{"ab", "ba", "ab"} << QStringList{"&ab", "&ba", "ab"};
        QTest::newRow("other scripts")
            << QStringList{"Файл", "Фильтры"} << QStringList{"&Файл", "Ф&ильтры"};
    }
    void eachTextGetsALetterOfItsOwn() {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        QCOMPARE(kit::withMnemonics(texts), expected);
    }

    void menusAndTheirItemsGetThem() {
        QMenuBar bar;
        QMenu* file = bar.addMenu("File");
        QMenu* format = bar.addMenu("Format");
        QAction* update = bar.addAction("Update");
        update->setVisible(false);
        QAction* close = file->addAction("Close");
        file->addSeparator();
        QMenu* recent = file->addMenu("Recent");
        QAction* path = recent->addAction("/home/ann/books.mfd");
        kit::addMnemonics(bar);
        QCOMPARE(file->title(), QString("&File"));
        QCOMPARE(format->title(), QString("F&ormat"));
        // Hidden now, shown when there is an update: its letter is kept for it.
        QCOMPARE(update->text(), QString("&Update"));
        QCOMPARE(close->text(), QString("&Close"));
        QCOMPARE(recent->title(), QString("&Recent"));
        QCOMPARE(path->text(), QString("/home/ann/books.mfd"));
        // New texts (another language) get letters at the next run.
        close->setText("Schließen");
        // A menu's title is the text of its menuAction, so setting either one changes what both
        // report.
        file->menuAction()->setText("Datei");
        kit::addMnemonics(bar);
        QCOMPARE(close->text(), QString("&Schließen"));
        QCOMPARE(file->title(), QString("&Datei"));
    }
};

QTEST_MAIN(MnemonicsTest)
#include "MnemonicsTest.moc"
