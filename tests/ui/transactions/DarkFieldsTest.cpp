// In the dark appearance every field a person types into shows the dark palette's base colour,
// also once text is typed into it and its suggestions come and go: a field with a light ground
// among dark ones is hard to read and looks broken.

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include "EditorBook.h"
#include "Typist.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "kit/RunModal.h"
#include "kit/Style.h"
#include "kit/Theme.h"
#include "transactions/Transactions.h"
#include "ui/transactions/EditTransactionForm.h"

using Form = TFormEditTransaction;

class DarkFieldsTest : public QObject, public EditorBook {
    Q_OBJECT

    // The visible fields of `window` whose ground is not the dark palette's, named.
    static QStringList lightFields(const QWidget& window) {
        const QColor dark = kit::darkPalette().color(QPalette::Active, QPalette::Base);
        QStringList light;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            const bool field =
                qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                (qobject_cast<QComboBox*>(w) && static_cast<QComboBox*>(w)->isEditable());
            // A spin box's and a combo box's line is theirs: told once, by the outer one.
            if (!field || !w->isVisible() || qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            // Its palette's, and as drawn: a strip inside the frame, above the text.
            const QColor base = w->palette().color(QPalette::Active, QPalette::Base);
            const QImage drawn = w->grab().toImage();
            const QColor ground = drawn.pixelColor(drawn.width() / 2, 3);
            if (base != dark || ground.lightness() > dark.lightness() + 24)
                light << QStringLiteral("%1 (%2, drawn %3)")
                             .arg(w->objectName(), base.name(), ground.name());
        }
        return light;
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initBook();
        AppSettings::ApplyStyle(true);
    }
    void cleanup() {
        AppSettings::ApplyStyle(false);
        cleanupBook();
    }

    // The transaction editor as it opens, and after a description is typed that stored ones
    // begin with (its list opens) and one that none does.
    void theEditorsFieldsStayDarkWhileTyping() {
        moxel::Account cash;
        cash.accountName = "Cash";
        cash.currencyId = doc->currencies->defaultCurrency();
        const int64_t cashId = doc->accounts->add(cash);
        moxel::Transaction stored;
        stored.sourceAccountId = cashId;
        stored.sourceAmount = 5;
        stored.description = "Taxi home";
        doc->transactions->add(stored);
        Form editor(nullptr);
        QStringList opened, typed;
        bool typedAll = false;
        kit::setNextModalHandler([&](QDialog& dialog) -> int {
            (void)QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 5000);
            opened = lightFields(dialog);
            auto* description = dialog.findChild<QLineEdit*>("EdDescription");
            if (!description)
                return QDialog::Rejected;
            description->setFocus(Qt::TabFocusReason);
            typedAll = typist::type(QStringLiteral("Taxi to away match")) &&
                       description->text() == QStringLiteral("Taxi to away match");
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            typed = lightFields(dialog);
            return QDialog::Rejected;
        });
        editor.OpenEditor(doc, 0, false);
        QVERIFY(typedAll);
        QCOMPARE(opened, QStringList());
        QCOMPARE(typed, QStringList());
    }
};

QTEST_MAIN(DarkFieldsTest)
#include "DarkFieldsTest.moc"
