/*
 * Checks the light and dark schemes of one running application: the style and palette in force,
 * the colour numbers the getters return, the rule that turns a setting into a scheme, and the
 * notice a change sends. The scheme belongs to the whole application, so what one slot sets the
 * next one inherits; the tests that go dark therefore end by going back to light. The chart and
 * conversion tests at the end work on numbers and a palette of their own and do not set the
 * scheme.
 */
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QProxyStyle>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "kit/Color.h"
#include "kit/Style.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"

using GetColor = TColor (*)();
// Lets a QTest data column hold the function pointer and QFETCH read it back.
Q_DECLARE_METATYPE(GetColor)

namespace {

// Kept outside the listener, so it outlives each one and has to be set to zero before a test
// counts.
int appearanceNotices = 0;

struct AppearanceListener : QObject {
    // An ordinary member, subscribed by its pointer, which is why the struct needs no Q_OBJECT.
    void restyled() { ++appearanceNotices; }
};

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

    void colourTable() {
        // This is no slot, so QTest does not run it as a test; lightColours_data and
        // darkColours_data both call it. Each test then fetches only the column of its own scheme,
        // which keeps the two values of a colour side by side.
        QTest::addColumn<GetColor>("getter");
        QTest::addColumn<uint>("dark");
        QTest::addColumn<uint>("light");
        QTest::newRow("TextColor") << &Utils::TextColor << 0xFFFFFFu << 0x20000000u;
        QTest::newRow("DimTextColor") << &Utils::DimTextColor << 0xA4A0A0u << 0x808080u;
        QTest::newRow("FaintTextColor") << &Utils::FaintTextColor << 0x808080u << 0xA4A0A0u;
        QTest::newRow("SelectedTextColor")
            << &Utils::SelectedTextColor << 0xFF00000Eu << 0xFF00000Eu;
        QTest::newRow("WindowColor") << &Utils::WindowColor << 0x202020u << 0xFF000005u;
        QTest::newRow("PanelColor") << &Utils::PanelColor << 0x303030u << 0xFF00000Fu;
        QTest::newRow("GridLineColor") << &Utils::GridLineColor << 0x808080u << 0x808080u;
        QTest::newRow("SelectedBackColor")
            << &Utils::SelectedBackColor << 0xFF00000Du << 0xFF00000Du;
        // Plain colours hold blue in the high byte and red in the low one: 0x5ECE3B is red 0x3B,
        // green 0xCE, blue 0x5E.
        QTest::newRow("PositiveColor") << &Utils::PositiveColor << 0x5ECE3Bu << 0x249600u;
        QTest::newRow("NegativeColor") << &Utils::NegativeColor << 0x5053EFu << 0x2828C6u;
    }

  private slots:
    // Runs first: the program starts light, and a light request then changes nothing.
    void startsLightWithoutAStyleCall() {
        QVERIFY(!AppSettings::IsDarkMode());
        // The style is compared by address, so even a new style object of the same kind would
        // count as a change.
        const QStyle* style = QApplication::style();
        const QPalette palette = QApplication::palette();
        AppSettings::ApplyStyle(false);
        QCOMPARE(QApplication::style(), style);
        QCOMPARE(QApplication::palette(), palette);
        QVERIFY(!AppSettings::IsDarkMode());
    }

    void darkIsFusionWithADarkPaletteOnce() {
        AppSettings::ApplyStyle(true);
        QVERIFY(AppSettings::IsDarkMode());
        const QStyle* dark = QApplication::style();
        auto* proxy = qobject_cast<const QProxyStyle*>(dark);
        // The cast gives null for a style that is no proxy, so this has to hold before baseStyle()
        // is called.
        QVERIFY(proxy);
        QCOMPARE(proxy->baseStyle()->name().toLower(), QString("fusion"));
        // An unchecked box (no text: the picture is the box alone) shows its frame on the dark
        // base; Fusion's own outline there is no lighter than 0x30.
        QCheckBox box;
        // The box is never shown or laid out, so it needs a size before grab() draws it.
        box.resize(box.sizeHint());
        const QImage picture = box.grab().toImage();
        // The lightest pixel stands for the frame: lightness runs from 0 to 255, and one pixel of
        // at least 0x70 (112) is enough.
        int brightest = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                brightest = std::max(brightest, QColor(picture.pixel(x, y)).lightness());
        QVERIFY2(brightest >= 0x70, qPrintable(QString::number(brightest)));
        QVERIFY(kit::isDarkPalette(QApplication::palette()));
        QCOMPARE(QApplication::palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20));
        // A repeated request must keep the very same object, as setting a style again would
        // replace it and restyle each widget.
        AppSettings::ApplyStyle(true);
        QCOMPARE(QApplication::style(), dark);  // no second style call

        // The desktop is still light, and reading it keeps our palette.
        QVERIFY(!AppSettings::IsSystemDarkMode());
        QVERIFY(kit::isDarkPalette(QApplication::palette()));

        AppSettings::ApplyStyle(false);
        QVERIFY(!AppSettings::IsDarkMode());
        QVERIFY(!kit::isDarkPalette(QApplication::palette()));
    }

    // A checked button (the transaction editor's Expense, Income and Transfer) looks unlike an
    // unchecked one in both schemes: the mean colour of its face differs clearly.
    void aCheckedButtonShowsItIsChecked_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aCheckedButtonShowsItIsChecked() {
        QFETCH(bool, dark);
        AppSettings::ApplyStyle(dark);
        // Gives the mean over the face of lightness plus the distance between blue and red, so a
        // tint counts as well as a change in brightness. A pixel of red 100, green 100, blue 140
        // has lightness 120 and adds 40 for its tint, 160 in all.
        auto face = [](bool checked) {
            QToolButton button;
            button.setText(QStringLiteral("Expense"));
            button.setCheckable(true);
            button.setChecked(checked);
            button.resize(120, 28);
            const QImage picture = button.grab().toImage();
            double sum = 0;
            // Four pixels on each side are left out, so a difference in the border alone does not
            // count. At one pixel per unit, 120 by 28 leaves 112 by 20; the divisor below uses the
            // same picture size, so a scaled picture still gives a true mean.
            for (int y = 4; y < picture.height() - 4; ++y)
                for (int x = 4; x < picture.width() - 4; ++x)
                    sum += QColor(picture.pixel(x, y)).lightness() +
                           std::abs(QColor(picture.pixel(x, y)).blue() -
                                    QColor(picture.pixel(x, y)).red());
            return sum / ((picture.height() - 8) * (picture.width() - 8));
        };
        const double off = face(false), on = face(true);
        // Back to light before the check, since a failing QVERIFY2 returns at once and would leave
        // the next tests dark.
        AppSettings::ApplyStyle(false);
        QVERIFY2(std::abs(on - off) >= 12, qPrintable(QString("%1 %2").arg(off).arg(on)));
    }

    void lightColours_data() { colourTable(); }
    void lightColours() {
        QFETCH(GetColor, getter);
        QFETCH(uint, light);
        // Set here rather than taken from the test before, so each row can also run alone.
        AppSettings::ApplyStyle(false);
        QCOMPARE(getter(), light);
    }

    void darkColours_data() { colourTable(); }
    void darkColours() {
        QFETCH(GetColor, getter);
        QFETCH(uint, dark);
        AppSettings::ApplyStyle(true);
        QCOMPARE(getter(), dark);
        AppSettings::ApplyStyle(false);
    }

    void appearanceRule_data() {
        // Choice 0 follows the system, 1 is dark and 2 is light whatever the system says. The 7
        // stands for a number outside these, which gives light even on a dark system.
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("follow a dark system") << 0 << true << true;
        QTest::newRow("follow a light system") << 0 << false << false;
        QTest::newRow("always dark, light system") << 1 << false << true;
        QTest::newRow("always dark, dark system") << 1 << true << true;
        QTest::newRow("always light, dark system") << 2 << true << false;
        QTest::newRow("unknown choice is light") << 7 << true << false;
    }
    void appearanceRule() {
        QFETCH(int, choice);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QCOMPARE(AppSettings::IsDarkAppearance(choice, systemDark), dark);
    }

    void aChangeAtRunTimeIsAnnounced() {
        AppearanceListener frame;
        TNotificationCenter::Instance().Subscribe(NotificationId::AppearanceChanged, &frame,
                                                  &AppearanceListener::restyled);
        appearanceNotices = 0;
        // Applied at the start, the change to dark sends no notice: the count is still 1 after the
        // next call.
        AppSettings::ApplyAppearance(1, AppSettings::AppearanceTime::kAtStart);
        QVERIFY(AppSettings::IsDarkMode());
        AppSettings::ApplyAppearance(2, AppSettings::AppearanceTime::kAtRunTime);
        QVERIFY(!AppSettings::IsDarkMode());
        // Waits while events run, so the notice may come after ApplyAppearance has returned.
        QTRY_COMPARE(appearanceNotices, 1);
        // The program is already light and stays so, yet the count goes up: a call at run time is
        // announced even when the scheme comes out the same.
        AppSettings::ApplyAppearance(
            0, AppSettings::AppearanceTime::kAtRunTime);  // the offscreen desktop is light
        QVERIFY(!AppSettings::IsDarkMode());
        QTRY_COMPARE(appearanceNotices, 2);
    }

    void chartColours() {
        QCOMPARE(Utils::ChartColor(0), 0x9494DDu);
        QCOMPARE(Utils::ChartColor(15), 0x84B7BCu);
        QCOMPARE(Utils::ChartColor(134), 0x1A41C2u);
        // Indexes 9 apart can share a colour, but need not: 15 and 6 both leave 6 when divided by
        // 9 and must still differ. The whole sequence repeats after 135, which is 9 times 15.
        QCOMPARE(Utils::ChartColor(9), Utils::ChartColor(0));
        QVERIFY(Utils::ChartColor(15) != Utils::ChartColor(6));
        for (int64_t n : {0, 1, 14, 15, 100, 134, 1000})
            QCOMPARE(Utils::ChartColor(n + 135), Utils::ChartColor(n));
    }

    void negativeChartIndexesGiveColours() {
        // -1 takes the last base colour, and k of |-1|: the colour of 8.
        QCOMPARE(Utils::ChartColor(-1), Utils::ChartColor(8));
        QCOMPARE(Utils::ChartColor(-9), Utils::ChartColor(9));
        // The smallest int64_t has no positive counterpart in that type, so its absolute value
        // cannot be taken the plain way. Both ends of the range must still give a colour within 24
        // bits.
        QVERIFY(Utils::ChartColor(std::numeric_limits<int64_t>::min()) <= 0xFFFFFFu);
        QVERIFY(Utils::ChartColor(std::numeric_limits<int64_t>::max()) <= 0xFFFFFFu);
    }

    void coloursConvertByteByByte() {
        QPalette palette;
        // Each role gets three numbers found nowhere else in this palette, so a mixed-up role or
        // swapped bytes would show.
        palette.setColor(QPalette::Text, QColor(1, 2, 3));
        palette.setColor(QPalette::Base, QColor(4, 5, 6));
        palette.setColor(QPalette::Button, QColor(7, 8, 9));
        palette.setColor(QPalette::Highlight, QColor(10, 11, 12));
        palette.setColor(QPalette::HighlightedText, QColor(13, 14, 15));
        QCOMPARE(kit::toQColor(0x2828C6, palette), QColor("#C62828"));
        QCOMPARE(kit::toQColor(0x5ECE3B, palette), QColor("#3BCE5E"));
        QCOMPARE(kit::toQColor(clDefault, palette), QColor(1, 2, 3));
        QCOMPARE(kit::toQColor(clWindow, palette), QColor(4, 5, 6));
        QCOMPARE(kit::toQColor(clBtnFace, palette), QColor(7, 8, 9));
        QCOMPARE(kit::toQColor(clHighlight, palette), QColor(10, 11, 12));
        QCOMPARE(kit::toQColor(clHighlightText, palette), QColor(13, 14, 15));
        // No colour is told by its alpha of 0; its red, green and blue are left open.
        QCOMPARE(kit::toQColor(clNone, palette).alpha(), 0);
        // The way back: red goes to the low byte, so C6, 28, 28 becomes 0x2828C6.
        QCOMPARE(kit::rgbColor(0xC6, 0x28, 0x28), 0x2828C6u);
    }
};

QTEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
