/*
 * Drives the icon dialog as a user would and checks the one number it returns: positive for a
 * picture, negative for a symbol, 0 for none. Most tests go through run(), which hands the dialog
 * to a callback in place of its modal loop; the callback works the controls and returns the
 * dialog's result code. On OK the dialog returns the new choice, on Cancel the value it was opened
 * with. Others check the conversion between symbol text and number, the picture groups and the
 * window state kept in the ini file.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ShellFixture.h"
#include "kit/Drawing.h"
#include "kit/ImageList.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "ui/pickers/EmojiGrid.h"
#include "ui/pickers/FormImagePicker.h"

namespace {

// The same emoji, 128516 or U+1F604, as both code points of a symbol: the first in the low 32
// bits, the second in the high ones, the sum negated.
constexpr int64_t kTwice = -(128516 + (int64_t{128516} << 32));

}  // namespace

// The icon dialog: groups of pictures, symbols, "none", the stored window state.
class ImagePickerTest : public QObject, public ShellFixture {
    Q_OBJECT

    // Runs the dialog for `value`; `play` acts as the user before the dialog's own answer.
    static int64_t run(int64_t value, const std::function<int(TFormImagePicker&)>& play) {
        TFormImagePicker picker(nullptr);
        // Must be set before Execute, which would otherwise wait for a real user.
        kit::setNextModalHandler(
            [&play](QDialog& dialog) { return play(static_cast<TFormImagePicker&>(dialog)); });
        return picker.Execute(value);
    }
    static int ok(TFormImagePicker& picker) {
        picker.BtOk->click();
        return picker.result();
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    // The expected number is -(first + second * 2^32) over code points, so "A" gives -65 and a
    // third character is dropped.
    void symbolValuesAreDecodedByCodePoints_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("one letter") << "A" << qint64{-65};
        QTest::newRow("two letters") << "AB" << -(qint64{65} + (qint64{66} << 32));
        QTest::newRow("three letters: the first two")
            << "ABC" << -(qint64{65} + (qint64{66} << 32));
        QTest::newRow("an emoji") << QString::fromUcs4(U"\U0001F604") << qint64{-128516};
        QTest::newRow("the emoji twice")
            << QString::fromUcs4(U"\U0001F604\U0001F604") << qint64{kTwice};
        // A letter, then a character beyond the first plane: not half of its surrogate pair.
        QTest::newRow("letter then emoji")
            << QString::fromUcs4(U"A\U0001F604") << -(qint64{65} + (qint64{128516} << 32));
        // The variation selector U+FE0F is a code point of its own and takes the second place.
        QTest::newRow("heart with its emoji form")
            << QString::fromUcs4(U"\u2764\uFE0F") << -(qint64{0x2764} + (qint64{0xFE0F} << 32));
        QTest::newRow("empty") << "" << qint64{0};
    }
    void symbolValuesAreDecodedByCodePoints() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(TFormImagePicker::SymbolValue(text), value);
        // The way back from number to text. Only "ABC" has more than two code points and is cut to
        // "AB"; the emoji twice is two code points in four UTF-16 units and must come back whole.
        // The empty text is left out, as 0 stands for no symbol.
        if (value != 0)
            QCOMPARE(TFormImagePicker::SymbolText(value),
                     text.left(text.toUcs4().size() > 2 ? 2 : text.size()));
    }

    void opensOnTheFirstGroupWithItsPicturesNumbered() {
        // QVERIFY can't be used in a callback that returns a value. A failed check rejects the
        // dialog instead, which then returns the starting 0, and the comparison with 611 below
        // fails.
        const int64_t result = run(0, [](TFormImagePicker& picker) {
            const auto& groups = picker.Categories();
            // Eleven picture groups, then one more row, the last, for "Emoji".
            if (groups.size() != 11 || picker.LBCategory->count() != 12)
                return int(QDialog::Rejected);
            if (picker.LBCategory->item(11)->text() != "Emoji" ||
                picker.LBCategory->item(0)->text() != "Accounting")
                return int(QDialog::Rejected);
            // The group's first pictures are the numbers the books of other programs store.
            const std::vector<int32_t> first(groups[0].icons.begin(), groups[0].icons.begin() + 5);
            if (first != std::vector<int32_t>{175, 176, 177, 178, 644} ||
                groups[0].icons.size() != 122)
                return int(QDialog::Rejected);
            // The label is the picture's place in its group, not its number: the last of 122 reads
            // "122".
            if (picker.IconsList->count() != 122 || picker.IconsList->item(121)->text() != "122" ||
                picker.SymbolPanel->isVisibleTo(&picker))
                return int(QDialog::Rejected);
            if (picker.EdSymbol->text() != QString::fromUcs4(U"\U0001F604"))
                return int(QDialog::Rejected);
            picker.IconsList->setCurrentRow(5);
            return ok(picker);
        });
        QCOMPARE(result, int64_t{611});  // the sixth picture of "Accounting"
    }

    void everyPictureIsInOneGroupOnly() {
        TFormImagePicker picker(nullptr);
        picker.FillCategories();
        std::set<int32_t> seen;
        size_t count = 0;
        for (const auto& group : picker.Categories()) {
            // The picture that stands for a group must be one of the group's own.
            QVERIFY(std::find(group.icons.begin(), group.icons.end(), group.icon) !=
                    group.icons.end());
            for (int32_t icon : group.icons) {
                QVERIFY(icon >= 1 && icon <= 1600);
                seen.insert(icon);
                ++count;
                QVERIFY(!Utils::GetCategoryImages()->icon(icon).isNull());
            }
        }
        // The set drops repeats, so the sizes agree only if no picture occurs twice, within a
        // group or across groups.
        QCOMPARE(seen.size(), count);
        QCOMPARE(picker.Categories()[4].icons[0], 472);  // not ascending
    }

    void aDoubleClickedPictureClosesAtOnce() {
        // Opened on 12 and never sent OK: getting 10 back shows that the double click both chose
        // and accepted.
        const int64_t result = run(12, [](TFormImagePicker& picker) {
            picker.LBCategory->setCurrentRow(1);
            picker.IconsList->setCurrentRow(0);
            emit picker.IconsList->itemDoubleClicked(picker.IconsList->item(0));
            return picker.result();
        });
        QCOMPARE(result, int64_t{10});  // the first picture of "Office"
    }

    void symbolsAndNone() {
        QCOMPARE(run(TFormImagePicker::kDefaultSymbol,
                     [](TFormImagePicker& picker) {
                         return picker.SymbolPanel->isVisibleTo(&picker) ? ok(picker) : 0;
                     }),
                 TFormImagePicker::kDefaultSymbol);
        // Opened and accepted untouched, a two-character symbol keeps both halves of its number.
        QCOMPARE(run(kTwice, ok), kTwice);
        QCOMPARE(run(-5,
                     [](TFormImagePicker& picker) {
                         picker.EdSymbol->setText("A");
                         return ok(picker);
                     }),
                 int64_t{-65});
        // "None" closes the dialog by itself and wins over the picture selected just before.
        QCOMPARE(run(42,
                     [](TFormImagePicker& picker) {
                         picker.IconsList->setCurrentRow(3);
                         picker.BtNone->click();
                         return picker.result();
                     }),
                 int64_t{0});
        // Cancel drops the new selection and gives back the 42 it was opened with.
        QCOMPARE(run(42,
                     [](TFormImagePicker& picker) {
                         picker.IconsList->setCurrentRow(3);
                         picker.BtCancel->click();
                         return picker.result();
                     }),
                 int64_t{42});
    }

    void anEmojiIsPickedFromTheGrid() {
        const QStringList emoji = TEmojiGrid::Available();
        QVERIFY2(emoji.size() > 500, "the colour emoji font is not installed");
        const int64_t result = run(-65, [](TFormImagePicker& picker) {
            picker.BtBrowse->click();
            QListWidget* grid = picker.EmojiGrid->List();
            // The first emoji of the grid: U+1F600, one character of two UTF-16 units.
            emit grid->itemClicked(grid->item(0));
            // The grid must close once an emoji is picked. If it stays open, the 0 rejects the
            // dialog, the starting -65 comes back and the comparison fails.
            return picker.EmojiGrid->isVisible() ? 0 : ok(picker);
        });
        QCOMPARE(result, int64_t{-0x1F600});
    }

    // The three runs build on each other through the ini file, so their order matters.
    void theWindowStateIsStoredOnOkOnly() {
        kit::IniFile& ini = AppSettings::GetIniFile();
        run(0, [](TFormImagePicker& picker) {
            picker.resize(640, 480);
            return ok(picker);
        });
        QCOMPARE(ini.readInt(u"ImagePicker", u"windowWidth", 0), 640);
        // The key is spelled as the dialog stores it. The default -1 is neither 0 nor 1, so a
        // missing key fails the test.
        QCOMPARE(ini.readInt(u"ImagePicker", u"windowMaximazed", -1), 0);
        run(0, [](TFormImagePicker& picker) {
            picker.resize(500, 400);
            picker.BtCancel->click();
            return picker.result();
        });
        // Still the first run's width: the cancelled 500 was not stored.
        QCOMPARE(ini.readInt(u"ImagePicker", u"windowWidth", 0), 640);
        run(0, [](TFormImagePicker& picker) {
            picker.setWindowState(Qt::WindowMaximized);
            return ok(picker);
        });
        QCOMPARE(ini.readInt(u"ImagePicker", u"windowMaximazed", -1), 1);
        // A maximized window stores only the flag and leaves the last normal width, 640, in place.
        QCOMPARE(ini.readInt(u"ImagePicker", u"windowWidth", 0), 640);
    }
};

QTEST_MAIN(ImagePickerTest)
#include "ImagePickerTest.moc"
