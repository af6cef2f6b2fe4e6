/*
 * Edits one saved set of filter conditions in a modal dialog: its name, icon, favourite mark,
 * access, comment and the conditions, shown as chips. Execute loads the set into set_, builds a
 * fresh filter controller and turns the stored conditions into chips; from then on the controller
 * holds the conditions, while icon, star and access are written straight into set_. OK gathers the
 * name, the comment and the chips back into set_ and stores it, and the dialog closes as accepted
 * only when that succeeds. The constructor just builds and connects the widgets, so anything that
 * needs the document or the controller has to wait for Execute.
 */
#include "ui/filters/EditFiltersForm.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/FlowLayout.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "plans/Budgets.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/UserChanges.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/pickers/FrameTag.h"
#include "ui/translation/TranslationButton.h"
#include "ui/users/FormAccessRestrictions.h"

namespace {

const QString kSection = QStringLiteral("FiltersEditWindow");
constexpr int kIconSide = 24;

// The section name is the one handed to the translation button too; both have to stay equal for
// that button to deal with this dialog's texts.
QString Tr(uint32_t id, const QString& english) {
    return Localization::Translate(QStringLiteral("EditFilters"), id, english);
}

QString DeniedText() {
    return Tr(640, QStringLiteral("The entry or its parent (account, category, etc) can't be "
                                  "modified!"));
}

QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    if (!image.isEmpty())
        button->setIcon(TFormResources::Image(image));
    return button;
}

// The set's picture, drawn by the shared routine.
class IconBox : public QWidget {
  public:
    // The set is held by reference, not copied: when the dialog changes the icon in its own set_,
    // a plain update() is enough to show it.
    IconBox(QWidget* parent, const moxel::FiltersSet& set) : QWidget(parent), set_(set) {
        setObjectName(QStringLiteral("PBIcon"));
        // The picture lies on top of BtIcon, so clicks have to fall through it to reach the
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kIconSide, kIconSide);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Utils::DrawEntryIcon(painter, Utils::IconRect(rect(), kIconSide), set_.iconValue,
                             QString(), 1);
    }

  private:
    const moxel::FiltersSet& set_;
};

// The caption of a condition without an entry of its own, by kind (0 = "every entry").
QString NoEntryCaption(int32_t kind) {
    // AddChips asks only for kinds from kCategory to kProject, which leaves the project for the
    // default branch.
    switch (kind) {
        case moxel::FilterKind::kCategory:
            return Tr(406, QStringLiteral("Category"));
        case moxel::FilterKind::kFamilyMember:
            return Tr(407, QStringLiteral("Family member"));
        case moxel::FilterKind::kPayee:
            return Tr(419, QStringLiteral("Payee"));
        case moxel::FilterKind::kTag:
            return Tr(408, QStringLiteral("Tags"));
        default:
            return Tr(427, QStringLiteral("Project"));
    }
}

}  // namespace

// Builds the widgets without their texts, which ApplyTexts fills in. The handlers connected here
// test controller_ because it stays null until Execute creates it.
TFormEditFilters::TFormEditFilters(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditFilters"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(10, 10, 10, 0);
    top->setSpacing(10);

    StackPanel1 = new QWidget(this);
    StackPanel1->setObjectName(QStringLiteral("StackPanel1"));
    auto* stack = new QVBoxLayout(StackPanel1);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    Panel1 = new QWidget(StackPanel1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* nameRow = new QHBoxLayout(Panel1);
    nameRow->setContentsMargins(0, 0, 0, 0);
    BtIcon = NewToolButton(Panel1, QStringLiteral("BtIcon"), QString());
    BtIcon->setFixedSize(kIconSide + 8, kIconSide + 8);
    PBIcon = new IconBox(BtIcon, set_);
    // Centres the picture: the button is 24 + 8 = 32 wide, and (32 - 24) / 2 leaves 4 on each
    // side.
    PBIcon->move(4, 4);
    EdName = new QLineEdit(Panel1);
    EdName->setObjectName(QStringLiteral("EdName"));
    EdName->setFrame(false);
    QFont big = EdName->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    EdName->setFont(big);
    BtFavorites = NewToolButton(Panel1, QStringLiteral("BtFavorites"), QStringLiteral("star"));
    nameRow->addWidget(BtIcon);
    nameRow->addWidget(EdName, 1);
    nameRow->addWidget(BtFavorites);
    Panel2 = new QFrame(StackPanel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    static_cast<QFrame*>(Panel2)->setFrameShape(QFrame::HLine);
    static_cast<QFrame*>(Panel2)->setFrameShadow(QFrame::Sunken);
    AddFilterPanel = new QWidget(StackPanel1);
    AddFilterPanel->setObjectName(QStringLiteral("AddFilterPanel"));
    auto* grid = new QGridLayout(AddFilterPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    LbFilters = new QLabel(AddFilterPanel);
    LbFilters->setObjectName(QStringLiteral("LbFilters"));
    EdFilter = new kit::ButtonedEdit(AddFilterPanel);
    EdFilter->setObjectName(QStringLiteral("EdFilter"));
    EdFilter->setRightButton(QStringLiteral("drop-down"), true);
    LbFilters->setBuddy(EdFilter);
    BtClearFilters =
        NewToolButton(AddFilterPanel, QStringLiteral("BtClearFilters"), QStringLiteral("cancel"));
    BtClearFilters->setFixedWidth(25);
    // Hidden until FiltersChanged finds at least one condition to clear.
    BtClearFilters->setVisible(false);
    grid->addWidget(LbFilters, 0, 0);
    grid->addWidget(EdFilter, 0, 1);
    grid->addWidget(BtClearFilters, 0, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    stack->addWidget(Panel1);
    stack->addWidget(Panel2);
    stack->addWidget(AddFilterPanel);
    top->addWidget(StackPanel1);

    FiltersPanel = new QWidget(this);
    FiltersPanel->setObjectName(QStringLiteral("FiltersPanel"));
    auto* flow = new kit::FlowLayout(FiltersPanel);
    flow->setContentsMargins(0, 0, 0, 0);
    top->addWidget(FiltersPanel);

    EdComment = new QPlainTextEdit(this);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    EdComment->setTabChangesFocus(true);
    top->addWidget(EdComment, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 10, 0, 10);
    BtLock = NewToolButton(BottomPanel, QStringLiteral("BtLock"), QStringLiteral("lock"));
    BtActionLog =
        NewToolButton(BottomPanel, QStringLiteral("BtActionLog"), QStringLiteral("journal"));
    BtTranslation = TranslationButton::New(BottomPanel, QStringLiteral("EditFilters"),
                                                    [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(BottomPanel, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(BottomPanel, QStringLiteral("BtCancel"));
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    top->addWidget(BottomPanel);

    FiltersMenu = new QMenu(this);
    FiltersMenu->setObjectName(QStringLiteral("FiltersMenu"));
    auto item = [](QMenu* menu, const char* name) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QLatin1String(name));
        return action;
    };
    BtAccounts = item(FiltersMenu, "BtAccounts");
    BtCategories = item(FiltersMenu, "BtCategories");
    BtPayees = item(FiltersMenu, "BtPayees");
    BtFamily = item(FiltersMenu, "BtFamily");
    BtProjects = item(FiltersMenu, "BtProjects");
    BtTags = item(FiltersMenu, "BtTags");
    FiltersMenu->addSeparator();
    BtType = FiltersMenu->addMenu(QString());
    BtType->setObjectName(QStringLiteral("BtType"));
    BtExpense = item(BtType, "BtExpense");
    BtIncome = item(BtType, "BtIncome");
    BtTransfer = item(BtType, "BtTransfer");
    BtLoan = item(BtType, "BtLoan");
    BtStatus = FiltersMenu->addMenu(QString());
    BtStatus->setObjectName(QStringLiteral("BtStatus"));
    BtUncleared = item(BtStatus, "BtUncleared");
    BtCleared = item(BtStatus, "BtCleared");
    BtReconciled = item(BtStatus, "BtReconciled");
    BtFavoritesFilter = item(FiltersMenu, "BtFavoritesFilter");
    FiltersMenu->addSeparator();

    connect(BtIcon, &QToolButton::clicked, this, &TFormEditFilters::BtIconClick);
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditFilters::BtFavoritesClick);
    connect(BtLock, &QToolButton::clicked, this, &TFormEditFilters::BtLockClick);
    connect(BtActionLog, &QToolButton::clicked, this, &TFormEditFilters::BtActionLogClick);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditFilters::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(EdFilter, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormEditFilters::EdFilterRightButtonClick);
    connect(BtClearFilters, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->Clear();
    });
    connect(BtAccounts, &QAction::triggered, this, [this] {
        if (controller_)
            controller_->ShowAccountsMenu();
    });
    const std::pair<QAction*, int64_t> directories[] = {
        {BtCategories, moxel::CategoryDirectory::kCategories},
        {BtPayees, moxel::CategoryDirectory::kPayees},
        {BtFamily, moxel::CategoryDirectory::kFamilyMembers},
        {BtProjects, moxel::CategoryDirectory::kProjects},
        {BtTags, moxel::CategoryDirectory::kTags}};
    // The handlers outlive this loop and its local array, so the directory is captured by value; a
    // reference would dangle by the time the menu entry is picked.
    for (const auto& [action, directory] : directories)
        connect(action, &QAction::triggered, this, [this, directory = directory] {
            if (controller_)
                controller_->ShowMenu(directory);
        });
    // The values are the codes stored in the conditions, and AddChips maps the same numbers back
    // to captions: types 0, 1 and 2 are expense, income and transfer, statuses -1, 0 and 1 are
    // uncleared, cleared and reconciled. Change both places together.
    const std::tuple<QAction*, int32_t, int64_t> codes[] = {
        {BtExpense, moxel::FilterKind::kTransactionType, 0},
        {BtIncome, moxel::FilterKind::kTransactionType, 1},
        {BtTransfer, moxel::FilterKind::kTransactionType, 2},
        {BtUncleared, moxel::FilterKind::kStatus, -1},
        {BtCleared, moxel::FilterKind::kStatus, 0},
        {BtReconciled, moxel::FilterKind::kStatus, 1}};
    for (const auto& [action, kind, value] : codes)
        connect(action, &QAction::triggered, this,
                [this, action = action, kind = kind, value = value] {
                    // The chip takes the menu entry's text as it reads at the click, so it follows
                    // the language ApplyTexts last applied.
                    AddCondition(kind, value, action->text());
                });
    // Loan repayment and favourites are conditions without a choice of value. They carry 0, and
    // AddChips ignores the value for these two kinds.
    connect(BtLoan, &QAction::triggered, this, [this] {
        AddCondition(moxel::FilterKind::kLoanRepayment, 0,
                     Tr(2055, QStringLiteral("Loan repayment")));
    });
    connect(BtFavoritesFilter, &QAction::triggered, this, [this] {
        AddCondition(moxel::FilterKind::kFavourites, 0, Tr(98, QStringLiteral("Favorites")));
    });

    setTabOrder(EdName, EdFilter);
    setTabOrder(EdFilter, EdComment);
    setTabOrder(EdComment, BtOk);
    setTabOrder(BtOk, BtCancel);
    FormParts::ApplyFontSize(*this);
    setMinimumSize(400, 300);
    // Execute saves the geometry under the same section name, so the two calls have to keep using
    // one key.
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, QSize(400, 350));
}

TFormEditFilters::~TFormEditFilters() {
    // The chips call back into this dialog: the bar goes before the widgets it fills.
    controller_.reset();
}

// Runs at the start of each Execute and again from the translation button's callback, so it must
// be repeatable and may touch only texts.
void TFormEditFilters::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    BtCancel->setText(Tr(2, QStringLiteral("Cancel")));
    BtFavorites->setToolTip(Tr(98, QStringLiteral("Favorites")));
    BtLock->setToolTip(Tr(25, QStringLiteral("Access restrictions")));
    BtIcon->setToolTip(Tr(6007, QStringLiteral("Icon")));
    setWindowTitle(Tr(59, QStringLiteral("Filters")));
    EdName->setPlaceholderText(Tr(9, QStringLiteral("Name")));
    EdComment->setToolTip(Tr(6002, QStringLiteral("Comment")));
    EdComment->setPlaceholderText(EdComment->toolTip());
    LbFilters->setText(Tr(59, QStringLiteral("Filters")));
    EdFilter->setPlaceholderText(Tr(615, QStringLiteral("Add filter")));
    BtAccounts->setText(Tr(1005, QStringLiteral("Accounts")));
    BtCategories->setText(Tr(1007, QStringLiteral("Categories")));
    BtPayees->setText(Tr(33004, QStringLiteral("Payees")));
    BtFamily->setText(Tr(7005, QStringLiteral("Family members")));
    BtProjects->setText(Tr(57, QStringLiteral("Projects")));
    BtTags->setText(Tr(408, QStringLiteral("Tags")));
    BtType->setTitle(Tr(19012, QStringLiteral("Transactions type")));
    BtExpense->setText(Tr(14, QStringLiteral("Expense")));
    BtIncome->setText(Tr(13, QStringLiteral("Income")));
    BtTransfer->setText(Tr(15, QStringLiteral("Transfer")));
    BtStatus->setTitle(Tr(2065, QStringLiteral("Transaction status")));
    BtUncleared->setText(Tr(2066, QStringLiteral("Uncleared")));
    BtCleared->setText(Tr(2050, QStringLiteral("Cleared")));
    BtReconciled->setText(Tr(2067, QStringLiteral("Reconciled")));
    BtFavoritesFilter->setText(Tr(98, QStringLiteral("Favorites")));
    BtLoan->setText(Tr(2055, QStringLiteral("Loan repayment")));
    BtClearFilters->setToolTip(Tr(17, QStringLiteral("Clear")));
    BtActionLog->setToolTip(Tr(630, QStringLiteral("Action log")));
    // The accessible names are copies of the placeholders, tooltips and label set above, so this
    // part has to stay after them; moved up, it would copy the previous or empty texts.
    EdName->setAccessibleName(EdName->placeholderText());
    EdComment->setAccessibleName(EdComment->toolTip());
    EdFilter->setAccessibleName(LbFilters->text());
    for (QToolButton* button :
         {BtIcon, BtFavorites, BtLock, BtActionLog, BtTranslation, BtClearFilters})
        button->setAccessibleName(button->toolTip());
    // Listed for the translation editor from the start.
    for (uint32_t id : {640u, 98u, 2055u, 1090u, 2066u, 2050u, 2067u, 406u, 419u, 407u, 427u, 408u,
                        59001u, 59002u})
        Tr(id, QString());
}

// Returns true only if the user accepted the dialog. The list matters only for a new set: when the
// id leads to a stored set, that set's own conditions are edited and the list is ignored. The
// document must live until the call returns.
bool TFormEditFilters::Execute(TDocument& document, std::int64_t id,
                               const moxel::FilterList& list) {
    ApplyTexts();
    // The dialog lives for this call only: a share that owns nothing.
    document_ = std::shared_ptr<TDocument>(std::shared_ptr<TDocument>(), &document);
    set_ = document.budgets->getFiltersSet(id);
    // An id of 0 marks a set that is not stored yet. Store and the action log rely on the same
    // rule.
    const bool stored = set_.id() != 0;
    if (!stored) {
        set_.filters = list;
        // A new set needs the right to create filters, while a stored one is asked whether it may
        // be saved itself.
        BtOk->setEnabled(document.canCreate(moxel::Permission::kFilters));
    } else {
        BtOk->setEnabled(!document.isSaveDenied(set_));
    }
    // The action log is opened under this name. It is kept apart because BtOkClick overwrites
    // set_.title even when the save is then refused.
    storedName_ = set_.title;
    BtLock->setEnabled(
        TFormAccessRestrictions::CanChange(document, set_, moxel::Permission::kFilters));
    BtActionLog->setEnabled(stored);
    EdName->setText(QString::fromStdString(set_.title));
    EdComment->setPlainText(QString::fromStdString(set_.comment));
    PBIcon->update();

    // The old controller has to go before the new one is made, since both work on the same
    // EdFilter and FiltersPanel. Assigning alone would construct the new one first and destroy the
    // old one after it.
    controller_.reset();
    // Should the callback fire while the controller is still being constructed, controller_ is
    // null and FiltersChanged returns at once.
    controller_ = std::make_unique<TFilterSearchController>(
        EdFilter, FiltersPanel, document_, [this] { FiltersChanged(); }, true, false);
    AddChips();
    // Called outright because a set without conditions adds no chips, yet the clear button and the
    // minimum height still have to be brought up to date.
    FiltersChanged();
    ShowStar();

    const int result = kit::runModal(*this);
    // A maximized, minimized or full-screen window is not saved, so the next opening gets the last
    // normal size back.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
    return result == QDialog::Accepted;
}

// Makes one chip per stored condition, with the caption and icon its entry has now. The flags are
// passed along unchanged, so a condition that is merely loaded and saved keeps them.
void TFormEditFilters::AddChips() {
    TDocument& document = *document_;
    // The loop runs over its own copy, so nothing that AddFilter sets off through the callback can
    // disturb it.
    const moxel::FilterList items = set_.filters;
    for (const moxel::FilterItem& item : items) {
        const uint32_t flags = item.flags();
        switch (item.kind) {
            case moxel::FilterKind::kAccount: {
                const auto account = document.accounts->FindAccount(item.value);
                // An account marked as removed is still found by its id, so the status has to be
                // checked besides the null pointer.
                if (!account || account->status() == moxel::Status::kRemoved) {
                    AddMissingChip(item);
                    break;
                }
                controller_->AddFilter(item.value, item.kind, flags,
                                       QString::fromStdString(account->accountName),
                                       account->id(), account->iconValue);
                break;
            }
            case moxel::FilterKind::kStatus: {
                // Only the three known codes have a caption; with another value the caption stays
                // empty and no chip is made.
                const QString caption =
                    item.value == 1    ? Tr(2067, QStringLiteral("Reconciled"))
                    : item.value == 0  ? Tr(2050, QStringLiteral("Cleared"))
                    : item.value == -1 ? Tr(2066, QStringLiteral("Uncleared"))
                                       : QString();
                if (!caption.isEmpty())
                    controller_->AddFilter(item.value, item.kind, flags, caption, 0, 0);
                break;
            }
            case moxel::FilterKind::kFavourites:
                controller_->AddFilter(item.value, item.kind, flags,
                                       Tr(98, QStringLiteral("Favorites")), 0, 0);
                break;
            case moxel::FilterKind::kTransactionType: {
                const QString caption = item.value == 0   ? Tr(14, QStringLiteral("Expense"))
                                        : item.value == 1 ? Tr(13, QStringLiteral("Income"))
                                        : item.value == 2 ? Tr(15, QStringLiteral("Transfer"))
                                                          : QString();
                if (!caption.isEmpty())
                    controller_->AddFilter(item.value, item.kind, flags, caption, 0, 0);
                break;
            }
            case moxel::FilterKind::kLoanRepayment:
                controller_->AddFilter(item.value, item.kind, flags,
                                       Tr(2055, QStringLiteral("Loan repayment")), 0, 0);
                break;
            default: {
                // The range test relies on the directory kinds lying next to each other, from
                // kCategory to kProject. A new kind placed between them would be treated as a
                // directory here.
                const bool directory = item.kind >= moxel::FilterKind::kCategory &&
                                       item.kind <= moxel::FilterKind::kProject;
                // In a directory, 0 stands for the kind as a whole and is no entry's id, so it
                // must be caught before the lookup, which would take it for a deleted entry. A
                // payee condition with value 0 is captioned "Payee".
                if (directory && item.value == 0) {
                    controller_->AddFilter(0, item.kind, flags, NoEntryCaption(item.kind), 0, 0);
                    break;
                }
                const moxel::Category category = document.categories->get(item.value);
                // The lookup returns a category by value, so an entry that was not found shows by
                // its id of 0 instead of a null pointer.
                if (category.id() == 0 || category.status() == moxel::Status::kRemoved) {
                    AddMissingChip(item);
                    break;
                }
                controller_->AddFilter(item.value, item.kind, flags,
                                       QString::fromStdString(category.categoryName),
                                       category.id(), category.iconValue);
                break;
            }
        }
    }
}

// Keeps a condition whose entry is gone. BtOkClick rebuilds the conditions from the chips, so
// without a chip it would silently vanish at the next save. The caption shows the entry's number:
// a value of 57 reads "Deleted entry #57".
void TFormEditFilters::AddMissingChip(const moxel::FilterItem& item) {
    const int before = static_cast<int>(controller_->Chips().size());
    controller_->AddFilter(item.value, item.kind, item.flags(),
                           Tr(59001, QStringLiteral("Deleted entry #%1")).arg(item.value), 0, 0);
    const QList<TFrameTag*> chips = controller_->Chips();
    // AddFilter's success is read from the number of chips. With 3 before and 4 after, the last
    // chip is the new one and gets the mark; with 3 after, the last chip belongs to another
    // condition and must not be marked.
    if (chips.size() == before)
        return;  // a duplicate
    TFrameTag* chip = chips.back();
    chip->setProperty("missingEntry", true);
    chip->setToolTip(Tr(59002, QStringLiteral("The entry of this condition no longer exists. "
                                               "The condition is kept until you remove it.")));
}

// The way in for menu choices that have no directory entry behind them. Flags, entry id and icon
// are therefore 0, unlike in AddChips, which restores the flags stored with the condition.
void TFormEditFilters::AddCondition(int32_t kind, int64_t value, const QString& caption) {
    if (controller_)
        controller_->AddFilter(value, kind, 0, caption, 0, 0);
}

// Brings the clear button and the window's minimum height in line with the chips. It runs as the
// controller's callback and once directly from Execute.
void TFormEditFilters::FiltersChanged() {
    if (!controller_)
        return;
    const moxel::FilterList filters = controller_->GetFilters();
    BtClearFilters->setVisible(!filters.empty());
    // Room for the chips' rows and some of the comment.
    const int chips = FiltersPanel->layout()->hasHeightForWidth()
                          ? FiltersPanel->layout()->heightForWidth(std::max(FiltersPanel->width(),
                                                                            minimumWidth() - 20))
                          : FiltersPanel->sizeHint().height();
    // An example: with the top part starting at 10 and 90 high, 50 for the buttons and 60 for the
    // chips, the sum is 80 + 10 + 90 + 50 + 60 = 290, and the floor of 300 holds. With 100 for the
    // chips it becomes 330. A layout or size hint may answer -1, which counts as 0.
    const int height = 80 + StackPanel1->y() + StackPanel1->sizeHint().height() +
                       BottomPanel->sizeHint().height() + std::max(chips, 0);
    setMinimumHeight(std::max(300, height));
}

void TFormEditFilters::ShowStar() {
    const bool favourite = set_.flags[moxel::FiltersSet::kFavouriteByte] != 0;
    BtFavorites->setIcon(
        TFormResources::Image(favourite ? QStringLiteral("star-filled") : QStringLiteral("star")));
    // An icon cannot tell which picture it was made from, so the name is kept as a property; it
    // must change together with the icon.
    BtFavorites->setProperty("image", favourite ? QStringLiteral("star-filled")
                                                : QStringLiteral("star"));
}

void TFormEditFilters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EdName->setFocus();
}

// The new icon goes into set_ alone and is stored only with OK; the repaint works because PBIcon
// reads set_ directly.
void TFormEditFilters::BtIconClick() {
    TFormImagePicker picker(this);
    set_.iconValue = picker.Execute(set_.iconValue);
    PBIcon->update();
}

void TFormEditFilters::BtFavoritesClick() {
    // A reference into set_, so the toggle lands in the set itself. Any value other than 0 counts
    // as set and turns into 0.
    uint8_t& favourite = set_.flags[moxel::FiltersSet::kFavouriteByte];
    favourite = favourite ? 0 : 1;
    ShowStar();
}

void TFormEditFilters::BtLockClick() {
    if (!document_)
        return;
    TFormAccessRestrictions dialog(this);
    // The restrictions are taken over only when the inner dialog reports success, and they too
    // wait in set_ until OK.
    if (dialog.Execute(document_, set_.access()))
        set_.setAccess(dialog.GetRestrictions());
}

void TFormEditFilters::BtActionLogClick() {
    // A set that was never stored has no id to look up a log by.
    if (!document_ || set_.id() == 0)
        return;
    TFormActionLog log(this);
    log.Execute(document_, 0, set_.id(), QString::fromStdString(storedName_));
}

void TFormEditFilters::EdFilterRightButtonClick() {
    // One button with two roles: while the field holds text it empties it, and only an empty field
    // opens the menu, just below its left edge.
    if (!EdFilter->text().isEmpty()) {
        EdFilter->clear();
        return;
    }
    FiltersMenu->popup(EdFilter->mapToGlobal(QPoint(0, EdFilter->height())));
}

void TFormEditFilters::BtOkClick() {
    if (!document_)
        return;
    // Enter can trigger OK, the default button, while the cursor is still in a field. Moving the
    // focus ends that editing before the texts are read.
    BtOk->setFocus();
    set_.title = EdName->text().toStdString();
    set_.comment = EdComment->toPlainText().toStdString();
    if (controller_)
        set_.filters = controller_->GetFilters();
    // Asked again although Execute already set the button by it, because set_ has changed since,
    // its access perhaps through BtLockClick. A refusal leaves the dialog open with the user's
    // input in place.
    if (document_->isSaveDenied(set_)) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(), DeniedText(), QString(), {kit::Ok}, kit::Ok});
        return;
    }
    // The only place here that accepts the dialog, so a true result of Execute means the set was
    // stored.
    if (Store())
        accept();
}

// One undoable action, stored before the dialog closes so that a refusal keeps it open.
bool TFormEditFilters::Store() {
    TDocument& document = *document_;
    // Settled before the action runs, because setId inside it would change the answer.
    const bool isNew = set_.id() == 0;
    return UserChanges::Run(
        this, document, isNew ? moxel::kActionAdd : moxel::kActionEdit,
        [&] {
            // The budgets get a copy of the set, so set_ remains the dialog's own and can be
            // edited further if the save is refused.
            if (!isNew)
                return document.budgets->updateFiltersSet(moxel::FiltersSet(set_));
            const int64_t id = document.budgets->addFiltersSet(moxel::FiltersSet(set_));
            // An id of 0 means the set was not added. set_ then keeps its own 0, so another click
            // on OK tries to add it again instead of updating a set that does not exist.
            if (id == 0)
                return false;
            set_.setId(id);
            return true;
        },
        DeniedText());
}
