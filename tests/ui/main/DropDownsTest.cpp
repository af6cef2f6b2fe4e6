// A drop-down's Return chooses and stays: in every dialog and on every page of the main window,
// a list opened by keys closes on Return with the item chosen, or on Escape with the choice as
// it was, and the window stays as it was; a second Return is the dialog's. Keys go where the
// window system sends them (Typist.h).

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "EveryDialog.h"
#include "SampleBook.h"
#include "ShellFixture.h"
#include "Typist.h"
#include "kit/ButtonedEdit.h"
#include "store/Storage.h"
#include "transactions/TemplateTransaction.h"
#include "ui/transactions/EditTransactionForm.h"

namespace {

QString nameOf(const QWidget& widget) {
    return widget.objectName().isEmpty() ? QString(widget.metaObject()->className())
                                         : widget.objectName();
}

bool hasFocus(const QWidget& widget) {
    return QTest::qWaitFor([&] { return widget.hasFocus(); }, 2000);
}

// The drop-down a list belongs to: a combo box's list, opened by Alt+Down, or a date field's
// calendar, opened by a click on its arrow (no key opens it).
struct DropDown {
    QPointer<QWidget> field;
    std::function<void()> open;
    std::function<bool()> isOpen;
    std::function<int()> choice;
    Qt::Key move;  // a key that moves to another item of the list
    // Whether Escape puts the choice back; Qt's calendar sets each day moved to as it goes.
    bool escapeRestores;
};

std::vector<DropDown> dropDownsOf(QWidget& window) {
    std::vector<DropDown> found;
    for (QComboBox* box : window.findChildren<QComboBox*>())
        if (box->isVisible() && box->isEnabled() && box->count() > 1)
            found.push_back({box, [] { typist::stroke(Qt::Key_Down, Qt::AltModifier); },
                             [box] { return box->view() && box->view()->isVisible(); },
                             [box] { return box->currentIndex(); },
                             box->currentIndex() + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up,
                             true});
    for (QDateTimeEdit* date : window.findChildren<QDateTimeEdit*>())
        if (date->isVisible() && date->isEnabled() && date->calendarPopup() && !date->isReadOnly())
            found.push_back(
                {date,
                 [date] {
                     QTest::mouseClick(date, Qt::LeftButton, {},
                                       QPoint(date->width() - 5, date->height() / 2));
                 },
                 [date] { return date->calendarWidget() && date->calendarWidget()->isVisible(); },
                 [date] { return int(date->date().toJulianDay()); },
                 date->date() < date->maximumDate().addDays(-7) ? Qt::Key_Down : Qt::Key_Up,
                 false});
    return found;
}

// Opens each drop-down of `window`, moves in its list and chooses with Return, then opens it
// again and leaves with Escape; says where the window went away or a key did not do what it
// says.
QStringList walkDropDowns(QWidget& window, const QString& where) {
    QStringList faults;
    for (const DropDown& d : dropDownsOf(window)) {
        if (!window.isVisible()) {
            faults << where + ": closed before its drop-downs were all tried";
            break;
        }
        if (!d.field || !d.field->isVisible() || !d.field->isEnabled())
            continue;  // hidden by an earlier choice
        const QString name = where + " " + nameOf(*d.field);
        d.field->setFocus(Qt::TabFocusReason);
        if (!hasFocus(*d.field)) {
            faults << name + ": takes no focus";
            continue;
        }
        const int before = d.choice();
        d.open();
        if (!QTest::qWaitFor(d.isOpen, 2000)) {
            faults << name + ": its list does not open";
            continue;
        }
        typist::stroke(d.move);
        typist::stroke(Qt::Key_Return);
        if (!window.isVisible()) {
            faults << name + ": Return in its list closed the window";
            break;
        }
        if (d.isOpen())
            faults << name + ": Return left its list open";
        if (d.field && d.choice() == before)
            faults << name + ": Return chose nothing";
        if (!d.field || !d.field->isVisible())
            continue;
        d.field->setFocus(Qt::TabFocusReason);
        const int chosen = d.choice();
        d.open();
        if (!QTest::qWaitFor(d.isOpen, 2000))
            continue;
        typist::stroke(d.move == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down);
        typist::stroke(Qt::Key_Escape);
        if (!window.isVisible()) {
            faults << name + ": Escape in its list closed the window";
            break;
        }
        if (d.isOpen())
            faults << name + ": Escape left its list open";
        if (d.escapeRestores && d.choice() != chosen)
            faults << name + ": Escape changed the choice";
    }
    return faults;
}

}  // namespace

class DropDownsTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;
    SampleEntries ids;

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initHome();
        const QString file = makeBook("Books.mfd");
        ids = addSampleEntries(file);
        QVERIFY(ids.budget != 0);
        form = openSampleInActiveWindow(file);
        QVERIFY(form);
    }
    void cleanup() {
        form.reset();
        cleanupHome();
    }

    void everyDialogsDropDownsChooseAndStay() {
        int walked = 0;
        const QStringList faults =
            walkEveryDialog(form->Document, ids, [&](QDialog& shown, const QString& name) {
                walked += int(dropDownsOf(shown).size());
                return walkDropDowns(shown, name);
            });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QVERIFY(walked > 30);
    }

    // No page's own command takes the Return that chose in a list (the main window's Enter
    // opens the focused entry's editor): the choice is all it does.
    void everyPagesDropDownsChooseAndStay() {
        QStringList faults;
        for (QAction* page : form->PageButtons->actions()) {
            page->trigger();
            QApplication::processEvents();
            faults << walkDropDowns(*form, page->objectName());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    // A monthly rent typed by keys: the schedule chosen in its list with Return, the category
    // typed after it, a second Return stores the whole entry.
    void theRentsScheduleIsChosenAndTheCategoryStillTyped() {
        moxel::Category housing;
        housing.categoryName = "Housing";
        housing.setParentId(moxel::CategoryDirectory::kCategories);
        const int64_t category = form->Document->categories->add(housing);
        TFormEditTransaction editor(nullptr);
        bool openAfterChoice = false;
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& f = static_cast<TFormEditTransaction&>(dialog);
            [&] {
                QVERIFY(QTest::qWaitForWindowActive(&f));
                f.EdDescription->setFocus();
                QVERIFY(hasFocus(*f.EdDescription));
                QVERIFY(typist::type("Rent"));
                f.EdWithdrawAmount->setFocus();
                QVERIFY(hasFocus(*f.EdWithdrawAmount));
                QVERIFY(typist::type("500"));
                f.BtShowSchedule->click();
                f.CBSchedule->setFocus();
                QVERIFY(hasFocus(*f.CBSchedule));
                QVERIFY(typist::stroke(Qt::Key_Down, Qt::AltModifier));
                QTRY_VERIFY(f.CBSchedule->view()->isVisible());
                while (f.CBSchedule->view()->currentIndex().row() < 3)
                    QVERIFY(typist::stroke(Qt::Key_Down));
                QVERIFY(typist::stroke(Qt::Key_Return));
                openAfterChoice = f.isVisible();
                QVERIFY(openAfterChoice);
                QCOMPARE(f.CBSchedule->currentIndex(), 3);
                f.EdCategory->setFocus();
                QVERIFY(hasFocus(*f.EdCategory));
                QVERIFY(typist::type("Housing"));
                QVERIFY(typist::stroke(Qt::Key_Tab));
                f.CBSchedule->setFocus();
                QVERIFY(hasFocus(*f.CBSchedule));
                QVERIFY(typist::stroke(Qt::Key_Return));
                QTRY_VERIFY(!f.isVisible());
            }();
            return dialog.result();
        });
        editor.OpenEditor(form->Document, 0, false);
        QVERIFY(openAfterChoice);
        std::vector<std::pair<int64_t, int>> stored;
        for (const auto& entry :
             form->Document->storage->listAllEntries(moxel::EntryType::kTemplateTransaction)) {
            const auto rent = form->Document->transactions->getTemplate(entry->id());
            if (rent.transaction.description.str() == "Rent")
                stored.emplace_back(rent.transaction.categoryId, int(rent.schedule.kind));
        }
        QCOMPARE(stored, (std::vector<std::pair<int64_t, int>>{
                             {category, int(moxel::kScheduleMonthly)}}));
    }
};

QTEST_MAIN(DropDownsTest)
#include "DropDownsTest.moc"
