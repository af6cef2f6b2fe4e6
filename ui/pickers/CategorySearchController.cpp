/*
 * Keeps one chosen directory entry in step with an edit box and a button that either adds or
 * clears. Its state is the id in Category plus NoneChosen, which tells an explicit "none" from
 * nothing chosen yet, as both have id 0. Most changes end in UpdateText, which redraws text, hint
 * and button from Category, followed by OnSelect. Choosing "none" sets up the edit and button by
 * itself instead.
 */
#include "ui/pickers/CategorySearchController.h"

#include <QAbstractButton>

#include "accounts/Categories.h"
#include "kit/Drawing.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/pickers/PickerRows.h"

TCategorySearchController::TCategorySearchController(kit::ButtonedEdit* edit,
                                                     QAbstractButton* addClearButton,
                                                     std::shared_ptr<TDocument> document,
                                                     int64_t kind, int64_t categoryId,
                                                     bool offerNone)
    : TEditPicker(edit, std::move(document), moxel::EntryType::kCategory),
      Kind(kind),
      OfferNone(offerNone),
      AddClearButton(addClearButton) {
    if (Document)
        Category = Document->categories->get(categoryId);
    if (AddClearButton)
        connect(AddClearButton, &QAbstractButton::clicked, this, [this] { OnButtonClick(); });
    // The kind is captured by value, so the loader does not refer back to this picker.
    setLoader(PickerRows::Loader(
        Document, [kind](const TDocument& d) { return PickerRows::Categories(d, kind); }));
    UpdateText();
}

// Replaces the base version in order to put the "none" item and a separator ahead of the
// directory's rows, when the picker offers them.
void TCategorySearchController::FillTreeMenu() {
    treeMenu().clearRows();
    if (OfferNone) {
        QAction* none = treeMenu().addAction(Localization::TranslateId(2030, "none"));
        none->setObjectName("NoneItem");
        connect(none, &QAction::triggered, this, [this] { OnNoneClick(); });
        treeMenu().addSeparator();
    }
    addMenuItems(tree(), treeMenu(), OwnKind);
}

void TCategorySearchController::ShowClearButton() {
    if (!AddClearButton)
        return;
    Utils::SetSpeedButtonImage(*AddClearButton, "cancel");
    AddClearButton->setToolTip(Localization::TranslateId(17, "Clear"));
}

void TCategorySearchController::UpdateText() {
    Edit_->setPlaceholderText(QString());
    // Any refresh ends the explicit "none" state, along with its placeholder above; with id 0 the
    // button then turns back to adding.
    NoneChosen = false;
    if (AddClearButton) {
        if (Category.id() != 0) {
            ShowClearButton();
        } else {
            Utils::SetSpeedButtonImage(*AddClearButton, "add");
            AddClearButton->setToolTip(Localization::TranslateId(4, "Add"));
        }
    }
    SetTextQuietly(Category.id() ? QString::fromStdString(Category.categoryName) : QString());
    Edit_->setToolTip(Category.id() && Document
                          ? QString::fromStdString(Document->categories->path(Category.id(), " > "))
                          : QString());
    Edit_->update();
}

// A row that holds no category leaves the choice as it was, though the text is restored and
// OnSelect called all the same.
void TCategorySearchController::picked(const std::shared_ptr<moxel::Node>& row) {
    if (const auto* category = dynamic_cast<const moxel::Category*>(row->entry.get()))
        Category = *category;
    UpdateText();
    if (OnSelect)
        OnSelect(Category.id());
}

// One button, two actions, chosen by the state before the click. With entry 5 chosen, the first
// click clears it to id 0 and UpdateText shows "add"; a second click finds id 0 and NoneChosen
// false, so it opens the editor through CreateEntry. OnSelect runs at the end in each case, with 0
// if the editor was cancelled.
void TCategorySearchController::OnButtonClick() {
    if (Category.id() != 0 || NoneChosen) {
        Edit_->setText(QString());  // the change handler runs: it shows nothing
        Category.setId(0);
    } else if (CreateEntry && Document) {
        // Text typed that names nothing is the new entry's name to start with.
        const QString typed = ShowsChoice() ? QString() : Edit_->text().trimmed();
        if (const int64_t id = CreateEntry(Edit_, Document, Kind, typed); id != 0) {
            Category = Document->categories->get(id);
            ResetData();
        }
    }
    UpdateText();
    if (OnSelect)
        OnSelect(Category.id());
}

// Unlike the button's click, this clears in any state and never opens the editor.
void TCategorySearchController::ClearChoice() {
    Edit_->setText(QString());
    Category.setId(0);
    UpdateText();
    if (OnSelect)
        OnSelect(0);
}

// An id of 0 from the editor means cancelled: the choice, the text and the loaded rows stay as
// they are, and OnSelect is not called.
bool TCategorySearchController::CreateNamed(QWidget* owner, const QString& name) {
    if (!CreateEntry || !Document)
        return false;
    const int64_t id = CreateEntry(owner, Document, Kind, name);
    if (id == 0)
        return false;
    Category = Document->categories->get(id);
    ResetData();
    UpdateText();
    if (OnSelect)
        OnSelect(Category.id());
    return true;
}

void TCategorySearchController::OnNoneClick() {
    Category.setId(0);
    Edit_->setText(QString());
    Edit_->setPlaceholderText(Localization::TranslateId(2030, "none"));
    // Set by hand together with the placeholder and the clear button, since a call to UpdateText
    // here would undo all three.
    NoneChosen = true;
    ShowClearButton();
}
