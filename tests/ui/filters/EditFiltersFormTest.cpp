// The saved-filter editor as a user meets it: chips from the conditions it starts from, the
// kinds of condition its menu adds, the favourite star, conditions whose entry is gone, OK as
// one undoable step with its change part, and the size it keeps.

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "FiltersBook.h"
#include "kit/ButtonedEdit.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "services/AppSettings.h"
#include "ui/common/EntryEditors.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/main/RegisterEntryEditors.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FrameTag.h"

using moxel::FilterItem;
using moxel::FilterList;
namespace Kind = moxel::FilterKind;

// Each test opens the real editor on a fresh book, acts on it through run(), and then reads the
// stored set back from the document. Chips are compared by caption and in order, since the order
// of the conditions is part of what is stored. The book's undo steps and change parts tell whether
// a set was really written.
class EditFiltersFormTest : public QObject {
    Q_OBJECT
    FiltersBook book;

    // Runs the editor; `play` acts as the user while it is open and returns the modal result
    // (an OK click closes it itself).
    bool run(int64_t id, const FilterList& list, std::function<void(TFormEditFilters&)> play,
             moxel::FiltersSet* edited = nullptr) {
        // The editor lives only as long as this call, so anything a test needs from it afterwards
        // has to be taken out before the return.
        TFormEditFilters editor(nullptr);
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormEditFilters&>(dialog));
            // A click on OK inside `play` has already set the dialog's result to Accepted, and
            // that is passed on. Any other way out, also a `play` that clicks nothing, counts as
            // Rejected.
            return dialog.result() == QDialog::Accepted ? int(QDialog::Accepted)
                                                        : int(QDialog::Rejected);
        });
        const bool stored = editor.Execute(*book.doc, id, list);
        // Copied after Execute, so the caller sees the entry as it stands once stored, with its
        // new id.
        if (edited)
            *edited = editor.Entry();
        return stored;
    }
    static QStringList captions(TFormEditFilters& w) {
        QStringList shown;
        for (TFrameTag* chip : w.Controller()->Chips()) shown << chip->Caption();
        return shown;
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() { book.close(); }

    void aNewSetStartsFromTheListAndIsStoredAsOneStep() {
        // Four conditions with Food in them twice: the bar must show three chips, and the
        // duplicate must not reach the stored set either.
        const FilterList prefill = {FilterItem(book.food, Kind::kCategory),
                                    FilterItem(book.cash, Kind::kAccount),
                                    FilterItem(book.food, Kind::kCategory),  // a duplicate
                                    FilterItem(-1, Kind::kStatus)};
        const int partsBefore = book.parts();
        moxel::FiltersSet edited;
        const bool stored = run(
            0, prefill,
            [&](TFormEditFilters& w) {
                QCOMPARE(w.windowTitle(), QString("Filters"));
                QCOMPARE(captions(w), (QStringList{"Food", "Cash", "Uncleared"}));
                // A set that was never stored has no log to show; the button is enabled for a
                // stored set in a later test.
                QVERIFY(!w.BtActionLog->isEnabled());
                QVERIFY(w.BtOk->isEnabled());
                QVERIFY(!w.BtClearFilters->isHidden());
                w.EdName->setText("Groceries");
                w.EdComment->setPlainText("weekly");
                w.BtOk->click();
            },
            &edited);
        QVERIFY(stored);
        const auto sets = book.sets();
        QCOMPARE(sets.size(), size_t(1));
        QCOMPARE(sets[0]->title, std::string("Groceries"));
        QCOMPARE(sets[0]->comment, std::string("weekly"));
        // The conditions keep the order in which they were first given, and the status value -1
        // survives unchanged.
        QCOMPARE(sets[0]->filters,
                 (FilterList{FilterItem(book.food, Kind::kCategory),
                             FilterItem(book.cash, Kind::kAccount), FilterItem(-1, Kind::kStatus)}));
        QCOMPARE(edited.id(), sets[0]->id());
        // Name, comment and conditions are stored together as one step, undone at once, and that
        // step adds exactly one change part.
        QCOMPARE(book.undoSteps(), size_t(1));
        QVERIFY(book.doc->storage->undoActionType() == moxel::kActionAdd);
        QCOMPARE(book.parts(), partsBefore + 1);
    }

    void anUnknownIdIsANewSetWithTheList() {
        QVERIFY(run(987654, {FilterItem(book.bank, Kind::kAccount)}, [&](TFormEditFilters& w) {
            // An id without a set falls back to a new entry with id 0, so the list is used here
            // although an id was given. On OK the storage gives an id of its own and 987654 is not
            // taken over.
            QCOMPARE(w.Entry().id(), int64_t(0));
            QCOMPARE(captions(w), QStringList{"Bank"});
            w.BtOk->click();
        }));
        QCOMPARE(book.sets().size(), size_t(1));
        QVERIFY(book.sets()[0]->id() != 987654);
    }

    void anExcludedConditionStaysExcludedAndCancelStoresNothing() {
        // The third argument is the exclude mark, which the chip carries as Exclude.
        const int64_t id = book.saved("Not shop", {FilterItem(book.shop, Kind::kPayee, 1)});
        QVERIFY(!run(id, {FilterItem(book.cash, Kind::kAccount)}, [&](TFormEditFilters& w) {
            // A stored set ignores the list it was handed.
            QCOMPARE(captions(w), QStringList{"Shop"});
            QCOMPARE(w.Controller()->Chips()[0]->Exclude, uint8_t(1));
            QVERIFY(w.BtActionLog->isEnabled());
            w.EdName->setText("Changed");
            w.BtCancel->click();
        }));
        QCOMPARE(book.doc->budgets->getFiltersSet(id).title, std::string("Not shop"));
        // The count is 0 although the set was put into the book first, so saved() adds no undo
        // step and any step counted would come from the editor.
        QCOMPARE(book.undoSteps(), size_t(0));
        // OK with nothing changed still returns true and stores the set as an edit. The exclude
        // mark must come through that round trip from set to chip and back.
        QVERIFY(run(id, {}, [&](TFormEditFilters& w) { w.BtOk->click(); }));
        QCOMPARE(book.doc->budgets->getFiltersSet(id).filters,
                 FilterList{FilterItem(book.shop, Kind::kPayee, 1)});
        QVERIFY(book.doc->storage->undoActionType() == moxel::kActionEdit);
    }

    void conditionsOfEntriesThatAreGoneAreShownAsMissingAndKept() {
        // Created and then removed, so the id was once real, unlike 424242, which never belonged
        // to an entry. Both have to be treated alike.
        const int64_t gone = book.classifier("Old", 4);
        QVERIFY(book.doc->categories->remove(gone));
        const FilterList stored = {FilterItem(gone, Kind::kCategory, 1),
                                   FilterItem(424242, Kind::kAccount),
                                   FilterItem(0, Kind::kPayee),
                                   FilterItem(7, Kind::kStatus),            // no such status
                                   FilterItem(9, Kind::kTransactionType)};  // no such type
        const int64_t id = book.saved("Old things", stored);
        QVERIFY(run(id, {}, [&](TFormEditFilters& w) {
            const QStringList shown = captions(w);
            // Five conditions give three chips: the two with an unknown status or type are
            // dropped. A missing entry is shown with its id, while id 0 is no missing entry and
            // shows the name of its kind.
            QCOMPARE(shown.size(), 3);
            QVERIFY2(shown[0].contains(QString::number(gone)), qPrintable(shown[0]));
            QVERIFY2(shown[1].contains("424242"), qPrintable(shown[1]));
            QCOMPARE(shown[2], QString("Payee"));
            for (int i : {0, 1}) {
                TFrameTag* chip = w.Controller()->Chips()[i];
                QVERIFY(chip->property("missingEntry").toBool());
                QVERIFY(!chip->toolTip().isEmpty());
            }
            QCOMPARE(w.Controller()->Chips()[0]->Exclude, uint8_t(1));
            w.BtOk->click();
        }));
        // OK writes back what the chips hold, so the two conditions without a chip are gone from
        // the set, while those of missing entries stay with their marks.
        QCOMPARE(book.doc->budgets->getFiltersSet(id).filters,
                 (FilterList{FilterItem(gone, Kind::kCategory, 1), FilterItem(424242, Kind::kAccount),
                             FilterItem(0, Kind::kPayee)}));
        // Removing the chip is how the user drops such a condition.
        QVERIFY(run(id, {}, [&](TFormEditFilters& w) {
            // The first chip is the removed category; without it two of the three conditions are
            // left.
            w.Controller()->Chips()[0]->BtDeleteClick();
            w.BtOk->click();
        }));
        QCOMPARE(book.doc->budgets->getFiltersSet(id).filters.size(), size_t(2));
    }

    void theStarSwitchesAndOnlyOkStoresIt() {
        const int64_t id = book.saved("Plain", {});
        QVERIFY(!run(id, {}, [&](TFormEditFilters& w) {
            QCOMPARE(w.BtFavorites->property("image").toString(), QString("star"));
            w.BtFavorites->click();
            QCOMPARE(w.BtFavorites->property("image").toString(), QString("star-filled"));
            w.BtFavorites->click();
            QCOMPARE(w.BtFavorites->property("image").toString(), QString("star"));
            // The third click leaves the star filled, so Cancel has a real change to discard.
            // After two clicks the flag would be 0 either way and the check would prove nothing.
            w.BtFavorites->click();
            w.BtCancel->click();
        }));
        QCOMPARE(book.doc->budgets->getFiltersSet(id).flags[0], uint8_t(0));
        QVERIFY(run(id, {}, [&](TFormEditFilters& w) {
            // One click is enough to switch it on, because the editor opens with the stored, empty
            // star again.
            w.BtFavorites->click();
            w.BtOk->click();
        }));
        QCOMPARE(book.doc->budgets->getFiltersSet(id).flags[0], uint8_t(1));
    }

    void theMenuAddsEachCodeAndClearEmptiesTheBar() {
        struct Case {
            const char* action;
            int32_t kind;
            int64_t value;
            const char* caption;
        };
        // The value alone doesn't tell a condition apart: 0 is Expense, Cleared, Loan repayment
        // and Favorites, depending on the kind. Each row therefore checks both.
        const Case cases[] = {{"BtExpense", Kind::kTransactionType, 0, "Expense"},
                              {"BtIncome", Kind::kTransactionType, 1, "Income"},
                              {"BtTransfer", Kind::kTransactionType, 2, "Transfer"},
                              {"BtUncleared", Kind::kStatus, -1, "Uncleared"},
                              {"BtCleared", Kind::kStatus, 0, "Cleared"},
                              {"BtReconciled", Kind::kStatus, 1, "Reconciled"},
                              {"BtLoan", Kind::kLoanRepayment, 0, "Loan repayment"},
                              {"BtFavoritesFilter", Kind::kFavourites, 0, "Favorites"}};
        QVERIFY(run(0, {}, [&](TFormEditFilters& w) {
            QVERIFY(w.BtClearFilters->isHidden());
            FilterList expected;
            for (const Case& c : cases) {
                auto* action = w.findChild<QAction*>(c.action);
                // The actions are found by object name; a renamed one gives null, which has to
                // stop the loop before trigger() is called on it.
                QVERIFY2(action, c.action);
                action->trigger();
                // FilterItem takes the value first and the kind second, the reverse of the order
                // in Case.
                expected.emplace_back(c.value, c.kind);
                // The whole list is compared after each action, so a new condition must be added
                // at the end and not replace an earlier one of its kind: all three statuses stand
                // side by side.
                QCOMPARE(w.Controller()->GetFilters(), expected);
                QCOMPARE(captions(w).back(), QString(c.caption));
                QVERIFY(!w.BtClearFilters->isHidden());
            }
            w.BtClearFilters->click();
            QVERIFY(w.Controller()->GetFilters().empty());
            QVERIFY(w.BtClearFilters->isHidden());
            // One condition added after clearing shows that the bar still works and that the clear
            // button comes back with the first chip.
            w.findChild<QAction*>("BtTransfer")->trigger();
            QVERIFY(!w.BtClearFilters->isHidden());
            w.BtOk->click();
        }));
        QCOMPARE(book.sets()[0]->filters, FilterList{FilterItem(2, Kind::kTransactionType)});
    }

    void theRightButtonClearsTypedTextBeforeItOpensTheMenu() {
        run(0, {}, [&](TFormEditFilters& w) {
            w.show();
            w.EdFilter->setText("zzz");
            // With text in the field the button only empties it. The menu opens at the second
            // click, when there is nothing left to clear.
            w.EdFilterRightButtonClick();
            QCOMPARE(w.EdFilter->text(), QString());
            QVERIFY(!w.FiltersMenu->isVisible());
            w.EdFilterRightButtonClick();
            QTRY_VERIFY(w.FiltersMenu->isVisible());
            // The popup is closed first, so that it is not left open over the editor when Cancel
            // closes it.
            w.FiltersMenu->close();
            w.BtCancel->click();
        });
    }

    void theActionLogOpensALoggedSetInTheEditor() {
        const int64_t id = book.saved("Logged", {FilterItem(book.bank, Kind::kAccount)});
        EntryEditors::RegisterEntryEditors();
        QVERIFY(EntryEditors::Has(59));
        QStringList shown;
        int64_t opened = 0;
        // The editor is created inside EntryEditors::Open, so run() can't be used and the handler
        // is set here. Its static_cast holds only if 59 leads to this editor.
        kit::setNextModalHandler([&](QDialog& dialog) -> int {
            auto& editor = static_cast<TFormEditFilters&>(dialog);
            opened = editor.Entry().id();
            shown = captions(editor);
            return QDialog::Rejected;
        });
        // Open returns true although the handler rejects the dialog: the result tells that an
        // editor was opened, not that anything was stored.
        QVERIFY(EntryEditors::Open(59, nullptr, *book.doc, id));
        QCOMPARE(opened, id);
        QCOMPARE(shown, QStringList{"Bank"});
    }

    void theSizeIsKeptUnlessMaximised() {
        kit::IniFile& ini = AppSettings::GetIniFile();
        run(0, {}, [&](TFormEditFilters& w) {
            // The size is kept on Cancel too, as it has nothing to do with the set being edited.
            w.resize(520, 410);
            w.BtCancel->click();
        });
        QCOMPARE(ini.readInt(u"FiltersEditWindow", u"windowWidth", 0), 520);
        QCOMPARE(ini.readInt(u"FiltersEditWindow", u"windowHeight", 0), 410);
        run(0, {}, [&](TFormEditFilters& w) {
            QCOMPARE(w.width(), 520);
            // The new size is set just before maximising, so the setting must keep the 520 from
            // the first opening and take neither 700 nor the width of the screen.
            w.resize(700, 500);
            w.setWindowState(Qt::WindowMaximized);
            w.BtCancel->click();
        });
        QCOMPARE(ini.readInt(u"FiltersEditWindow", u"windowWidth", 0), 520);
    }
};

QTEST_MAIN(EditFiltersFormTest)
#include "EditFiltersFormTest.moc"
