/*
 * Builds and runs the modal editor of one classification entry. Execute copies the entry into
 * category_, fills the widgets from it and runs the dialog; the icon, favorite, budget mode,
 * parent and access handlers write straight into that copy, while name, comment and amount are
 * gathered by BtOkClick. Store then hands the copy to the document, so a cancel leaves the stored
 * entry as it was. kind_ is both the directory and the parent id of a top-level entry, and amount_
 * holds the last valid number behind the amount field. The handlers rely on Execute having set
 * document_ first.
 */
#include "ui/categories/EditCategoryForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/pickers/TypedNames.h"

namespace {

// The window geometry is restored in the constructor and saved in Execute under this same section;
// the two must agree or the size is lost between runs.
const QString kSection = QStringLiteral("CategoryWindow");
constexpr int kIconSide = 24;

// The shared picture of that name; a tool button shows it in every state.
void SetImage(QAbstractButton& button, const QString& name) {
    button.setIcon(TFormResources::Image(name));
}

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("EditCategory"), id, text);
}

QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    SetImage(*button, image);
    return button;
}

// The default branch serves the plain categories and also a kind that has no case of its own.
QString CaptionOf(int64_t kind) {
    switch (kind) {
        case moxel::CategoryDirectory::kTags:
            return Tr(2018, QStringLiteral("Tag"));
        case moxel::CategoryDirectory::kFamilyMembers:
            return Tr(407, QStringLiteral("Family member"));
        case moxel::CategoryDirectory::kPayees:
            return Tr(419, QStringLiteral("Payee"));
        case moxel::CategoryDirectory::kProjects:
            return Tr(427, QStringLiteral("Project"));
        default:
            return Tr(406, QStringLiteral("Category"));
    }
}

// The entry's picture, drawn by the shared routine.
class IconBox : public QWidget {
  public:
    // Keeps a reference to the dialog's category_, not a copy, so an update() after the icon
    // changes is enough to draw the new one. The referenced entry must therefore outlive the
    // widget.
    IconBox(QWidget* parent, const moxel::Category& category)
        : QWidget(parent), category_(category) {
        setObjectName(QStringLiteral("PBIcon"));
        setFixedSize(kIconSide + 4, kIconSide + 4);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Utils::DrawEntryIcon(painter, Utils::IconRect(rect(), kIconSide), category_.iconValue,
                             QString(), 1);
    }

  private:
    const moxel::Category& category_;
};

}  // namespace

// Lays out the widgets and connects them, but sets no captions and loads no entry: both wait for
// Execute, which knows the directory and the currency. The widgets belong to the dialog through
// Qt's parent links, hence the raw pointers.
TFormEditCategory::TFormEditCategory(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditCategory"));
    auto* top = new QVBoxLayout(this);
    top->setSpacing(10);
    auto* nameRow = new QHBoxLayout;
    BtIcon = NewToolButton(this, QStringLiteral("BtIcon"), QString());
    // The button gets no image of its own; this child widget paints the entry's icon on it. The
    // child ignores mouse presses, which Qt then passes on to the button, so a click on the
    // picture still reaches BtIconClick.
    PBIcon = new IconBox(BtIcon, category_);
    BtIcon->setFixedSize(kIconSide + 8, kIconSide + 8);
    connect(BtIcon, &QToolButton::clicked, this, &TFormEditCategory::BtIconClick);
    EdName = new kit::ButtonedEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    BtFavorites = NewToolButton(this, QStringLiteral("BtFavorites"), QStringLiteral("star"));
    BtFavorites->setCheckable(true);
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditCategory::BtFavoritesClick);
    nameRow->addWidget(BtIcon);
    nameRow->addWidget(EdName, 1);
    nameRow->addWidget(BtFavorites);
    top->addLayout(nameRow);

    auto* form = new QFormLayout;
    LbParent = new QLabel(this);
    EdParent = new kit::ButtonedEdit(this);
    EdParent->setObjectName(QStringLiteral("EdParent"));
    BtClearParent = NewToolButton(this, QStringLiteral("BtClearParent"), QStringLiteral("cancel"));
    auto* parentRow = new QHBoxLayout;
    parentRow->addWidget(EdParent, 1);
    parentRow->addWidget(BtClearParent);
    form->addRow(LbParent, parentRow);
    LbParent->setBuddy(EdParent);
    LbBudget = new QLabel(this);
    CBBudget = new QComboBox(this);
    CBBudget->setObjectName(QStringLiteral("CBBudget"));
    // Three blank items are created here because ApplyTexts names them by index, and setItemText
    // does nothing for an index that does not exist. Their order is the numbering of budgetMode:
    // the index is stored as the mode and the mode selects the index.
    CBBudget->addItems({QString(), QString(), QString()});
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so filling
    // the box in Execute does not write back into category_.
    connect(CBBudget, &QComboBox::activated, this, &TFormEditCategory::CBBudgetChange);
    form->addRow(LbBudget, CBBudget);
    LbBudget->setBuddy(CBBudget);
    top->addLayout(form);
    PanelAmount = new QWidget(this);
    PanelAmount->setObjectName(QStringLiteral("PanelAmount"));
    auto* amountRow = new QFormLayout(PanelAmount);
    amountRow->setContentsMargins(0, 0, 0, 0);
    LbBudgetInterval = new QLabel(PanelAmount);
    EdAmount = new kit::ButtonedEdit(PanelAmount);
    EdAmount->setObjectName(QStringLiteral("EdAmount"));
    EdAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdAmount->setRightButton(QStringLiteral("calculator"), true);
    EdAmount->setSelectAllOnEnter(true);
    // Lets eventFilter see the keys of this field before the field itself handles them.
    EdAmount->installEventFilter(this);
    connect(EdAmount, &kit::ButtonedEdit::left, this, &TFormEditCategory::AmountLeft);
    // Typing removes the mark that AmountLeft puts on a refused amount. textEdited is not emitted
    // by setText, so the mark survives when ShowAmount rewrites the field; textChanged would fire
    // there too.
    connect(EdAmount, &QLineEdit::textEdited, this, [this] {
        EdAmount->setPalette(QPalette());
        EdAmount->setToolTip(QString());
    });
    connect(EdAmount, &kit::ButtonedEdit::rightButtonClicked, this, [this] {
        double value = amount_;
        TFormCalculator calculator(this);
        if (calculator.Run(value, u'=', false))
            ShowAmount(value);
    });
    amountRow->addRow(LbBudgetInterval, EdAmount);
    LbBudgetInterval->setBuddy(EdAmount);
    top->addWidget(PanelAmount);
    EdComment = new QPlainTextEdit(this);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    EdComment->setTabChangesFocus(true);
    top->addWidget(EdComment, 1);

    auto* bottom = new QHBoxLayout;
    BtLock = NewToolButton(this, QStringLiteral("BtLock"), QStringLiteral("lock"));
    // New restrictions go into the working copy and reach the document with the other edits on OK.
    // Cancelling the editor drops them as well.
    connect(BtLock, &QToolButton::clicked, this, [this] {
        TFormAccessRestrictions dialog(this);
        if (dialog.Execute(document_, category_.access()))
            category_.setAccess(dialog.GetRestrictions());
    });
    BtActionLog = NewToolButton(this, QStringLiteral("BtActionLog"), QStringLiteral("journal"));
    // The log is asked for by the entry's id and the name held in category_. A name still being
    // typed is not used, since BtOkClick is what copies it over.
    connect(BtActionLog, &QToolButton::clicked, this, [this] {
        TFormActionLog log(this);
        log.Execute(document_, 0, category_.id(), QString::fromStdString(category_.categoryName));
    });
    BtTranslation = TranslationButton::New(this);
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditCategory::BtOkClick);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    top->addLayout(bottom);
    FormParts::ApplyFontSize(*this);
    setMinimumSize(400, 340);
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, QSize(400, 300));
}

// Defined here, where TCategorySearchController is a complete type: the header just declares it,
// and unique_ptr needs the full type to destroy it.
TFormEditCategory::~TFormEditCategory() = default;

// Reads kind_ for the title and currencyCode_ for the amount label, so both must be set before the
// call. With the code EUR the label reads "EUR / Month" in English, and with an empty code just
// "Month".
void TFormEditCategory::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    BtCancel->setText(Tr(2, QStringLiteral("Cancel")));
    setWindowTitle(CaptionOf(kind_));
    BtIcon->setToolTip(Tr(6007, QStringLiteral("Icon")));
    EdName->setPlaceholderText(Tr(9, QStringLiteral("Name")));
    EdName->setAccessibleName(EdName->placeholderText());
    EdComment->setPlaceholderText(Tr(405, QStringLiteral("Comment")));
    EdComment->setAccessibleName(EdComment->placeholderText());
    LbBudget->setText(Tr(1081, QStringLiteral("Budget")));
    const QString month = Tr(21013, QStringLiteral("Month"));
    LbBudgetInterval->setText(
        currencyCode_.isEmpty() ? month : currencyCode_ + QStringLiteral(" / ") + month);
    CBBudget->setItemText(0, Tr(2030, QStringLiteral("None")));
    CBBudget->setItemText(1, Tr(403, QStringLiteral("Amount")));
    CBBudget->setItemText(2, Tr(19015, QStringLiteral("Auto")));
    BtLock->setToolTip(Tr(25, QStringLiteral("Access restrictions")));
    BtFavorites->setToolTip(Tr(98, QStringLiteral("Favorites")));
    BtActionLog->setToolTip(Tr(630, QStringLiteral("Activity log")));
    LbParent->setText(Tr(1205, QStringLiteral("Parent")));
    BtClearParent->setToolTip(Tr(17, QStringLiteral("Clear")));
    for (uint32_t id : {640u, 2018u, 427u, 407u, 419u}) Tr(id, QString());
}

// Decides between a new and a stored entry by the id of what the lookup returned, not by the id
// passed in. For a stored entry the result is its id after OK and after cancel alike, so it does
// not tell the two apart.
int64_t TFormEditCategory::Execute(std::shared_ptr<TDocument> document, int64_t directoryKind,
                                   int64_t id) {
    if (!document)
        return 0;
    document_ = std::move(document);
    kind_ = directoryKind;
    category_ = document_->categories->get(id);
    currency_ = document_->currencies->defaultCurrency();
    currencyCode_ = QString::fromStdString(document_->currencies->get(currency_).code);
    const bool stored = category_.id() != 0;
    if (stored) {
        const std::vector<int64_t> chain = document_->categories->ancestorChain(category_.id());
        // The last link of the ancestor chain is the directory the entry really lies in, and it
        // replaces the kind the caller passed. The caption and the parent picker below depend on
        // the corrected value.
        if (!chain.empty())
            kind_ = chain.back();
        // An entry that may not be saved can still be opened and read.
        BtOk->setEnabled(!document_->isSaveDenied(category_));
    } else {
        // The caller's proposal comes first, then the parent the current user last gave a new
        // entry of this directory. With neither, the entry starts at the top level.
        int64_t proposed = InitialParentId;
        if (proposed == 0)
            if (auto user = std::dynamic_pointer_cast<const moxel::User>(
                    document_->storage->currentUser())) {
                auto remembered = user->lastCategoryParent.find(kind_);
                if (remembered != user->lastCategoryParent.end())
                    proposed = remembered->second;
            }
        // Looking the id up again turns a parent that can no longer be found into 0, provided the
        // lookup yields an entry without an id, as it does for a new entry above.
        int64_t parent = proposed ? document_->categories->get(proposed).id() : 0;
        // A remembered parent of another directory does not count.
        if (parent != 0) {
            const std::vector<int64_t> chain = document_->categories->ancestorChain(parent);
            if (chain.empty() || chain.back() != kind_)
                parent = 0;
        }
        // A top-level entry carries the directory's own id as parent, not 0. Other code here
        // relies on that: the picker is given 0 when the parent equals kind_, and OnParentChanged
        // writes kind_ back when the picker reports 0.
        category_.setParentId(parent ? parent : kind_);
    }
    ApplyTexts();
    BtLock->setEnabled(
        TFormAccessRestrictions::CanChange(*document_, category_, moxel::Permission::kCategories));
    BtActionLog->setEnabled(stored);
    EdName->setText(stored ? QString::fromStdString(category_.categoryName) : InitialName);
    EdComment->setPlainText(QString::fromStdString(category_.comment));
    // A mode beyond the three items leaves the box on its first item. category_ keeps the unknown
    // value unless the user picks another mode.
    if (category_.budgetMode <= moxel::kBudgetAuto)
        CBBudget->setCurrentIndex(category_.budgetMode);
    // The field works with the size of the amount without its sign; BtOkClick drops the sign again
    // when saving, so a stored -50 is shown as 50 and saved as 50.
    ShowAmount(std::fabs(category_.budgetAmount));
    PanelAmount->setVisible(category_.budgetMode == moxel::kBudgetAmount);
    SetImage(*BtFavorites,
             category_.favorite ? QStringLiteral("star-filled") : QStringLiteral("star"));
    BtFavorites->setChecked(category_.favorite != 0);
    ParentPicker = std::make_unique<TCategorySearchController>(
        EdParent, BtClearParent, document_, kind_,
        category_.parentId() == kind_ ? 0 : category_.parentId(), false);
    ParentPicker->OnSelect = [this](int64_t parent) { OnParentChanged(parent); };

    const int result = kit::runModal(*this);
    // Saved after OK and cancel alike, but not while the window is maximized, minimized or full
    // screen, so that such a size does not become the normal one.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
    if (result != QDialog::Accepted)
        return stored ? category_.id() : 0;
    // For a new entry this is the id that Store put into category_ before the dialog was accepted.
    return category_.id();
}

void TFormEditCategory::OnParentChanged(int64_t parentId) {
    // The entry can't move below itself: such a parent puts it at the top of its tree.
    if (parentId == 0 ||
        (category_.id() != 0 && document_->categories->isDescendant(category_.id(), parentId))) {
        // The picker still holds the rejected choice; it is emptied and its text redrawn so that
        // the field agrees with the top-level parent set below.
        ParentPicker->Category = moxel::Category();
        ParentPicker->UpdateText();
        category_.setParentId(kind_);
        return;
    }
    category_.setParentId(parentId);
}

// Sets the number and its text together. Before Execute has supplied a document there is no
// currency formatting to use, and the plain number is shown.
void TFormEditCategory::ShowAmount(double amount) {
    amount_ = amount;
    EdAmount->setText(
        document_ ? document_->FormatMoney(amount, currency_, moxel::Currencies::Symbol::kLeftOut)
                  : QString::number(amount));
}

// A budget amount that is no number is refused: the field shows the amount it had, marked.
void TFormEditCategory::AmountLeft() {
    // Parsed into a local, so a failed parse can't disturb amount_. If amount_ is 50 and the user
    // leaves "abc" in the field, 50 comes back in the color for negative amounts and the tooltip
    // quotes "abc".
    double value = 0.0;
    if (TFormEditTransaction::ParseAmount(EdAmount->text(), value)) {
        amount_ = value;
        return;
    }
    // Taken before ShowAmount overwrites the field, because the tooltip needs the rejected text.
    const QString typed = EdAmount->text();
    ShowAmount(amount_);
    QPalette palette = EdAmount->palette();
    palette.setColor(QPalette::Text, kit::toQColor(Utils::NegativeColor(), palette));
    EdAmount->setPalette(palette);
    EdAmount->setToolTip(Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                                 QStringLiteral("Not a number: %1"))
                             .arg(typed));
}

// Turns an operator key in the amount field into a calculator call. After typing 120 and "+",
// AmountLeft first makes amount_ 120, then the calculator starts with 120 and "+"; its result
// replaces the field's text if the user accepts it.
bool TFormEditCategory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdAmount && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // The length is tested first because keys such as Shift carry no text and text[0] would
        // then be out of range.
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            AmountLeft();
            double value = amount_;
            TFormCalculator calculator(this);
            if (calculator.Run(value, text[0], false))
                ShowAmount(value);
            // The key is consumed even if the calculator is cancelled, so the operator does not
            // land in the field. A minus sign can't be typed there for the same reason.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormEditCategory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EdName->setFocus();
}

void TFormEditCategory::BtIconClick() {
    TFormImagePicker picker(this);
    category_.iconValue = picker.Execute(category_.iconValue);
    PBIcon->update();
}

// The click has already flipped the checkable button by itself; setting the state from category_
// keeps button, star and entry in step.
void TFormEditCategory::BtFavoritesClick() {
    category_.favorite = category_.favorite ? 0 : 1;
    SetImage(*BtFavorites,
             category_.favorite ? QStringLiteral("star-filled") : QStringLiteral("star"));
    BtFavorites->setChecked(category_.favorite != 0);
}

// Just the mode changes here. The amount stays in amount_ while its panel is hidden and is saved
// whatever the mode is, so switching back to an amount finds the old figure.
void TFormEditCategory::CBBudgetChange() {
    category_.budgetMode = static_cast<uint8_t>(CBBudget->currentIndex());
    PanelAmount->setVisible(category_.budgetMode == moxel::kBudgetAmount);
}

// Runs the checks in order and returns at the first that fails, leaving the dialog open with the
// input in place. The copy is filled only after the typed parent and the name have passed.
void TFormEditCategory::BtOkClick() {
    // Moving the focus ends editing in the field that had it. The explicit AmountLeft brings the
    // typed amount into amount_ whether or not that change of focus did so.
    BtOk->setFocus();
    AmountLeft();
    if (!TypedNames::Confirm(this, {{ParentPicker.get(), LbParent->text()}}))
        return;
    // Trimming serves the test alone: a name of blanks is refused, but an accepted name is stored
    // as typed.
    if (EdName->text().trimmed().isEmpty()) {
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::TranslateId(49123, QStringLiteral("The entry needs a name.")),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
        EdName->setFocus();
        return;
    }
    category_.categoryName = EdName->text().toStdString();
    category_.comment = EdComment->toPlainText().toStdString();
    category_.budgetAmount = std::fabs(amount_);
    // Asked again although Execute may have disabled OK: that test covered stored entries as they
    // were opened, while this one sees new entries and a parent chosen since.
    if (document_->isSaveDenied(category_)) {
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     Tr(640, QStringLiteral("The entry or its parent (account, "
                                                            "category, etc) can't be modified!")),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    if (Store())
        accept();
}

// One undoable action; a refused store is said, leaves no empty undo step and keeps the dialog
// open.
bool TFormEditCategory::Store() {
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Taken before beginAction, so that cancelAction can be handed the redo steps as they stood
    // before this attempt.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    const bool isNew = category_.id() == 0;
    storage.beginAction(isNew ? moxel::kActionAdd : moxel::kActionEdit);
    bool stored = false;
    if (isNew) {
        const int64_t id = document_->categories->add(category_);
        if (id != 0) {
            // The copy needs the new id because Execute returns it from category_.
            category_.setId(id);
            stored = true;
        }
    } else {
        stored = document_->categories->update(category_);
    }
    if (!stored) {
        // If the undo list had 5 steps and now has 6, the extra one belongs to the refused store
        // and is cancelled. If it still has 5, there is no step of this store to take back.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     Tr(640, QStringLiteral("The entry or its parent (account, "
                                                            "category, etc) can't be modified!")),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return false;
    }
    // Remembered under the same kind_ that Execute looks up, so the next new entry of this
    // directory starts below the same parent. Moving a stored entry does not change it.
    if (isNew)
        if (auto user = std::dynamic_pointer_cast<moxel::User>(storage.currentUser()))
            user->lastCategoryParent[kind_] = category_.parentId();
    // Reached only after a successful store, so the export and the listeners of the event find the
    // entry already in the document.
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}
