/*
 * Runs a picker inside a list cell and hands the result to the owner's commit callback. In each
 * link prepare makes the edit and its picker, and end passes on the choice, so prepare has to come
 * first. The account and category links share pickerEdit, settled and commitOnPick, and refuse to
 * end while their text is unsettled; the description link takes whatever text it holds.
 */
#include "ui/pickers/PickerEditLinks.h"

#include <QKeyEvent>

#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/DrawnMenu.h"
#include "kit/NodeTreeView.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/TransactionSearchController.h"
#include "ui/pickers/TypedNames.h"

namespace {

// The edit box of a picker cell: the drop-down button at the right, the chosen entry's icon at
// the left.
kit::ButtonedEdit* pickerEdit(kit::NodeTreeView& tree, const QString& name) {
    // The viewport is the parent and so owns the edit; the link keeps only the picker.
    auto* edit = new kit::ButtonedEdit(tree.viewport());
    edit->setObjectName(name);
    edit->setRightButton("drop-down", true);
    Utils::SetEditButtonImage(*edit->rightButton(), "drop-down");
    edit->setLeftButton(QString(), true);
    edit->hide();
    return edit;
}

// Whether the cell's text may be committed: it names the choice, or the user made it do so (an
// entry added or the text cleared) when asked.
bool settled(kit::EditLink& link, TEditPicker& picker) {
    if (!link.tree())
        return true;
    const QString caption = link.tree()->columns().at(link.column()).caption;
    // Confirm is asked first, and its refusal alone does not keep the cell open: text that shows
    // the current choice is enough.
    return TypedNames::Confirm(link.tree(), {{&picker, caption}}) || picker.ShowsChoice();
}

// A pick from the picker's lists commits at once, unless Enter is to move on: then the Return
// that chose goes on to the cell, which stores it and moves on as Return does. The link handles
// the edit's keys itself.
void commitOnPick(kit::EditLink& link, TEditPicker& picker) {
    // The link is captured by reference, which holds because it owns the picker that stores this
    // function. The flag is read at each pick here, but copied once into the property below, so
    // advanceOnEnter has to be set before prepare.
    picker.OnSelect = [&link](int64_t) {
        if (!link.advanceOnEnter && link.tree())
            link.tree()->endEdit();
    };
    picker.Edit()->setProperty(kit::DrawnMenu::kReturnGoesOn, link.advanceOnEnter);
    picker.DetachKeyUp();
}

}  // namespace

TAccountEditLink::TAccountEditLink(std::shared_ptr<TDocument> document, int64_t accountId,
                                   Commit onCommit)
    : AccountId(accountId), document_(std::move(document)), onCommit_(std::move(onCommit)) {}

// Defaulted here and not in the header, where the picker is only declared: unique_ptr needs the
// complete class to delete it. The same goes for the other two links.
TAccountEditLink::~TAccountEditLink() = default;

QWidget* TAccountEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    kit::ButtonedEdit* edit = pickerEdit(tree, "AccountEditLink");
    picker_ = std::make_unique<TAccountSearchController>(edit, nullptr, document_, AccountId);
    picker_->ShowBalance = false;
    commitOnPick(*this, *picker_);
    return edit;
}

bool TAccountEditLink::end() {
    // False leaves without calling onCommit_, so the owner never receives a choice that the text
    // does not match.
    if (!settled(*this, *picker_))
        return false;
    if (onCommit_)
        onCommit_(*row(), column(), picker_->Account);
    return true;
}

bool TAccountEditLink::isModified() const {
    // Typed text that no longer shows the choice counts as a change even while the id is the same;
    // otherwise a half-typed name would pass for an untouched cell. Before prepare there is no
    // picker and nothing is modified.
    return picker_ && (picker_->Account.id() != AccountId || !picker_->ShowsChoice());
}

void TAccountEditLink::keyReleased(QKeyEvent& key) {
    if (key.key() == Qt::Key_Down && picker_)
        picker_->DropDown();
}

TCategoryEditLink::TCategoryEditLink(std::shared_ptr<TDocument> document, int64_t kind,
                                     int64_t categoryId, Commit onCommit)
    : Kind(kind),
      CategoryId(categoryId),
      document_(std::move(document)),
      onCommit_(std::move(onCommit)) {}

TCategoryEditLink::~TCategoryEditLink() = default;

QWidget* TCategoryEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    kit::ButtonedEdit* edit = pickerEdit(tree, "CategoryEditLink");
    // Kind and CategoryId are read here, so a later change to them does not reach this picker.
    picker_ = std::make_unique<TCategorySearchController>(edit, nullptr, document_, Kind,
                                                          CategoryId, false);
    commitOnPick(*this, *picker_);
    return edit;
}

bool TCategoryEditLink::end() {
    if (!settled(*this, *picker_))
        return false;
    if (onCommit_)
        onCommit_(*row(), column(), picker_->Category);
    return true;
}

bool TCategoryEditLink::isModified() const {
    // CategoryId stays the starting entry throughout the edit, so picking another category and
    // then the first one again counts as unmodified.
    return picker_ && (picker_->Category.id() != CategoryId || !picker_->ShowsChoice());
}

void TCategoryEditLink::keyReleased(QKeyEvent& key) {
    if (key.key() == Qt::Key_Down && picker_)
        picker_->DropDown();
}

TDescriptionEditLink::TDescriptionEditLink(std::shared_ptr<TDocument> document, QString text,
                                           Commit onCommit)
    : document_(std::move(document)), text_(std::move(text)), onCommit_(std::move(onCommit)) {}

TDescriptionEditLink::~TDescriptionEditLink() = default;

QWidget* TDescriptionEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    edit_ = new kit::ButtonedEdit(tree.viewport());
    edit_->setObjectName("DescriptionEditLink");
    // Set before the picker exists: its constructor connects to textChanged, so filling in the
    // starting text afterwards would already ask for suggestions.
    edit_->setText(text_);
    edit_->hide();
    picker_ = std::make_unique<TTransactionSearchController>(
        edit_, document_, [this](std::shared_ptr<moxel::Node> row) { SuggestionChosen(row); });
    picker_->KindFilter = KindFilter;
    return edit_;
}

void TDescriptionEditLink::SuggestionChosen(const std::shared_ptr<moxel::Node>& row) {
    const auto* category = dynamic_cast<const moxel::Category*>(row->entry.get());
    // A suggestion without a category gives 0, which also replaces the id of an earlier pick.
    categoryId_ = category ? category->id() : 0;
    // The picker has put the description into the edit before it calls this, so end reads the
    // picked text and not the few letters typed.
    if (tree())
        tree()->endEdit();
}

bool TDescriptionEditLink::end() {
    // Storing the text also resets isModified, which compares the edit with text_.
    text_ = edit_->text();
    if (onCommit_)
        onCommit_(*row(), column(), text_, categoryId_);
    return true;
}

bool TDescriptionEditLink::isModified() const {
    return edit_ && edit_->text() != text_;
}
