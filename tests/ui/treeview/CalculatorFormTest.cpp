// The calculator: key sequences as a user types them, the result handed back, the memory.

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/treeview/GeneralNumber.h"

namespace {

// Letters stand in for control keys, so a capital E or B can't be typed as itself. Other
// characters go through unchanged, which lets escapeCancels pass QChar(27) straight in.
void type(TFormCalculator& calculator, const QString& keys) {
    for (QChar key : keys)
        calculator.HandleKey(key == 'E' ? QChar(13) : key == 'B' ? QChar(8) : key);
}

// Runs a calculator on `value` with `first` as its first key; `keys` are typed into the open
// dialog ('E' Enter, 'B' Backspace). Returns whether it was accepted; `lines` gets the tape.
bool run(double& value, QChar first, const QString& keys, QStringList* lines = nullptr,
         bool standalone = false) {
    TFormCalculator calculator(nullptr);
    kit::setNextModalHandler([&](QDialog& dialog) {
        auto& c = static_cast<TFormCalculator&>(dialog);
        type(c, keys);
        if (lines)
            *lines = c.Lines();
        // A dialog the keys didn't close is answered with Rejected; one that closed itself keeps
        // its own result. That is how callers tell "computed but still open" from "accepted".
        return c.isVisible() ? int(QDialog::Rejected) : c.result();
    });
    return calculator.Run(value, first, standalone);
}

}  // namespace

class CalculatorFormTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        kit::setTestMode(true);
        // CalculatorMemory is static and outlives each calculator, so a number left by one test
        // would show up in the next.
        TFormCalculator::CalculatorMemory = 0;
    }
    void cleanup() { QVERIFY(kit::takeUnansweredDialogs().isEmpty()); }

    // With + pending, 50 and Enter put 150 on the tape but leave the dialog open, so run() returns
    // false and value stays 100. The second Enter finds nothing pending and accepts 150.
    void pendingOperationComputesThenAccepts() {
        double value = 100;
        QStringList lines;
        QVERIFY(!run(value, '+', "50E", &lines));  // the first Enter only computes
        QCOMPARE(lines, (QStringList{"100", "+", "50", "=", "150"}));
        QCOMPARE(value, 100.0);
        value = 100;
        QVERIFY(run(value, '+', "50EE"));
        QCOMPARE(value, 150.0);
    }

    // A null QChar as first key means no operation is pending. The typed digits replace the shown
    // 100, and a single Enter accepts and closes.
    void withoutOperationEnterClosesAtOnce() {
        double value = 100;
        QVERIFY(run(value, QChar(), "50E"));
        QCOMPARE(value, 50.0);
    }

    void sequences_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("last");
        QTest::newRow("division by zero") << "8/0E"
                                          << "0";
        // Minus takes the place of the waiting plus: 5-3 gives 2.
        QTest::newRow("second operator replaces") << "5+-3E"
                                                  << "2";
        // With no second operand typed, the first is used again: 5+5.
        QTest::newRow("operator then equals") << "5+E"
                                              << "10";
        // The entry is kept as typed text; passing it through a number would turn 0.00 into 0 and
        // lose the place of the next digit.
        QTest::newRow("trailing zeros shown") << "0.00"
                                              << "0.00";
        QTest::newRow("then a digit") << "0.005"
                                      << "0.005";
        QTest::newRow("back over a decimal") << "1.5B"
                                             << "1.";
        QTest::newRow("back then digit") << "1.5B2"
                                         << "1.2";
        QTest::newRow("back over zeros") << "1.00B"
                                         << "1.0";
        QTest::newRow("15 digits") << "1/3E"
                                   << "0.333333333333333";
        QTest::newRow("comma is a decimal point") << "2,5*2E"
                                                  << "5";
    }
    void sequences() {
        QFETCH(QString, keys);
        QFETCH(QString, last);
        TFormCalculator calculator(nullptr);
        double value = 0;
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& c = static_cast<TFormCalculator&>(dialog);
            c.HandleKey('0');  // start a fresh number from the shown 0
            type(c, keys);
            // QCOMPARE leaves its function with a bare return, which a lambda returning int can't
            // contain. Inside the inner lambda a mismatch is still recorded, and the handler goes
            // on to answer the dialog.
            [&] { QCOMPARE(c.Lines().last(), last); }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!calculator.Run(value, QChar(), true));
    }

    void equalsAsFirstKeyChangesNothing() {
        double value = 12.5;
        QStringList lines;
        QVERIFY(run(value, '=', "E", &lines));
        QCOMPARE(lines, QStringList{"12.5"});
        QCOMPARE(value, 12.5);
    }

    void standaloneOnlyComputes() {
        double value = 2;
        QVERIFY(!run(value, '*', "3EE", nullptr, true));  // still open: the handler rejects
        QCOMPARE(value, 2.0);
    }

    void escapeCancels() {
        double value = 7;
        QVERIFY(!run(value, '+', QString("1") + QChar(27)));
        QCOMPARE(value, 7.0);
    }

    void memorySurvivesTheDialog() {
        {
            // The inner block destroys the first calculator before the second is made, and its
            // dialog is rejected, so the 42 can only come from the static memory.
            TFormCalculator calculator(nullptr);
            double value = 0;
            kit::setNextModalHandler([](QDialog& dialog) {
                auto& c = static_cast<TFormCalculator&>(dialog);
                type(c, "42");
                c.findChild<QToolButton*>("BtMSave")->click();
                return int(QDialog::Rejected);
            });
            calculator.Run(value, QChar(), false);
        }
        QCOMPARE(TFormCalculator::CalculatorMemory, 42.0);
        TFormCalculator calculator(nullptr);
        double value = 1;
        kit::setNextModalHandler([](QDialog& dialog) {
            auto& c = static_cast<TFormCalculator&>(dialog);
            auto* label = c.findChild<QLabel*>("LbMemory");
            [&] { QCOMPARE(label->text(), QString("42")); }();
            // Restore comes before clear: it copies 42 into the entry, so emptying the memory
            // afterwards leaves the entry alone and Enter hands back 42.
            c.findChild<QToolButton*>("BtMRestore")->click();
            c.findChild<QToolButton*>("BtMClear")->click();
            [&] { QVERIFY(label->text().isEmpty()); }();
            c.HandleKey(QChar(13));
            return c.result();
        });
        QVERIFY(calculator.Run(value, QChar(), false));
        QCOMPARE(value, 42.0);
        QCOMPARE(TFormCalculator::CalculatorMemory, 0.0);
    }

    void generalNumberFormat_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 150.0 << "150";
        QTest::newRow("fraction") << 0.1 << "0.1";
        QTest::newRow("rounded to 15") << 1234567.891234567891 << "1234567.89123457";
        QTest::newRow("small fixed") << 0.00002 << "0.00002";
        // Between 0.00002 and 0.0000015 the format changes from fixed to exponent notation; the
        // exponent has no padding zeros, nor a plus sign in 1E16.
        QTest::newRow("tiny") << 0.0000015 << "1.5E-6";
        QTest::newRow("huge") << 1e16 << "1E16";
        QTest::newRow("negative") << -2.5 << "-2.5";
    }
    void generalNumberFormat() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FloatToStr(value, '.'), text);
    }
};

QTEST_MAIN(CalculatorFormTest)
#include "CalculatorFormTest.moc"
