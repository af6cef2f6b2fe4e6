/*
 * Finds categories, accounts and saved sets for a filter bar and turns each choice into a chip
 * that holds its conditions. The loader returns one searchable root plus the separate trees with
 * their version stamps; loaded() stores them, fills the account and set menus, then resumes the
 * request named by the mode. Typing, the directory menus and the set menu ask for a new load when
 * their stamp differs from the document's. Choices arrive in picked() or OnNoneClick(), pass
 * through AddFilter() or AddFiltersSet(), and end in Changed(), which tells the host. The
 * conditions live in the chips alone, and GetFilters() collects them.
 */
#include "ui/pickers/FilterSearchController.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "accounts/Categories.h"
#include "accounts/FiltersSet.h"
#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "plans/Budgets.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/GivingWay.h"
#include "ui/common/PopupListEx.h"
#include "ui/pickers/FrameTag.h"
#include "ui/pickers/PickerRows.h"

namespace {

constexpr int kIconSide = 18;

// The palette is read at each call, so a changed palette shows at the next paint.
QColor color(TColor c) {
    return kit::toQColor(c, QApplication::palette());
}

// The filter kind of a category entry, by the directory that ends its chain of parents.
int32_t kindOfDirectory(int64_t directory) {
    switch (directory) {
        case moxel::CategoryDirectory::kProjects:
            return moxel::FilterKind::kProject;
        case moxel::CategoryDirectory::kPayees:
            return moxel::FilterKind::kPayee;
        case moxel::CategoryDirectory::kFamilyMembers:
            return moxel::FilterKind::kFamilyMember;
        case moxel::CategoryDirectory::kTags:
            return moxel::FilterKind::kTag;
        // Takes the plain categories and also the 0 that DirectoryOf() returns for an empty chain
        // of parents.
        default:
            return moxel::FilterKind::kCategory;
    }
}

}  // namespace

TFilterSearchController::TFilterSearchController(kit::ButtonedEdit* edit, QWidget* container,
                                                 std::shared_ptr<TDocument> document,
                                                 std::function<void()> onFiltersChanged,
                                                 bool showAccounts, bool showFiltersSets)
    : SearchController(
          edit,
          kit::TypeAhead{
              .groups = 2, .descendingBytes = false, .limit = 0, .submenus = false, .deep = true}),
      OnFiltersChanged(std::move(onFiltersChanged)),
      ShowAccounts(showAccounts),
      ShowFiltersSets(showFiltersSets),
      Document(std::move(document)),
      Edit(edit),
      Container(container),
      Flow(dynamic_cast<kit::FlowLayout*>(container->layout())),
      accountsMenu_(new kit::DrawnMenu(edit)),
      filtersSetsMenu_(new kit::DrawnMenu(edit)) {
    // A container that already has a flow layout keeps it, and chips already in it are then listed
    // by Chips() too.
    if (!Flow)
        Flow = new kit::FlowLayout(container);
    accountsMenu_->setObjectName("AccountsMenu");
    filtersSetsMenu_->setObjectName("FiltersSetsMenu");
    keepToTheKeys(*accountsMenu_);
    keepToTheKeys(*filtersSetsMenu_);
    // DrawItem() and MeasureItem() take the name from the same function, so the three cannot drift
    // apart.
    nameOf = [](const moxel::Node& row) { return PickerRows::DisplayName(row); };
    // DrawItem() asks this too: a marked row of another kind gets neither icon nor name.
    offered = [](const moxel::Node& row) {
        return row.kind == moxel::EntryType::kFilterSet || row.kind == moxel::EntryType::kAccount ||
               row.kind == moxel::EntryType::kCategory;
    };
    listShown = [](kit::DrawnMenu& menu) { TPopupListEx::Instance().TrackedMenu = &menu; };
    for (kit::DrawnMenu* menu :
         {&treeMenu(), &listMenu(), accountsMenu_.data(), filtersSetsMenu_.data()}) {
        menu->draw = [this](QPainter& p, const QAction& item, QRect rect, bool selected) {
            DrawItem(p, item, rect, selected);
        };
        menu->measure = [this](const QAction& item) { return MeasureItem(item); };
    }
    // Emptied before the signal is connected, so that building the bar does not run OnEditChange()
    // and ask for a load.
    edit->setText(QString());
    connect(edit, &QLineEdit::textChanged, this, [this] { OnEditChange(); });
    // Captures copies and not this, because it runs on a worker thread; the shared pointer keeps
    // the document alive for the load. The mode is ignored: whatever was asked for, a load builds
    // all the trees that the two flags allow.
    setLoader([document = Document, showAccounts, showFiltersSets](int) -> Loaded {
        auto root = std::make_shared<moxel::Node>(0, 0);
        Trees trees;
        if (!document)
            return {nullptr, trees};
        // As every picker's load: a read that gives way to a change of the book.
        RunGivingWay(*document->storage, [&] {
            // Started afresh on each run of this body, so a repeated run cannot append a second
            // copy of the trees to the root.
            root = std::make_shared<moxel::Node>(0, 0);
            trees = Trees{};
            const auto lock = document->storage->readLock();
            trees.categoriesStamp = document->categories->changeCounter;
            // Read even when the sets are not shown. Otherwise FiltersSetsCurrent() could stay
            // false for such a bar, and OnEditChange() would ask for one load after another.
            trees.filtersSetsStamp = document->budgets->filtersVersion;
            trees.categories = PickerRows::Categories(*document, 0);
            root->children.push_back(trees.categories);
            if (showAccounts) {
                // The candidates show no balances.
                trees.accounts =
                    PickerRows::Accounts(*document, 0, moxel::Accounts::Balances::kLeftOut);
                root->children.push_back(trees.accounts);
            }
            if (showFiltersSets) {
                trees.filtersSets = document->budgets->buildFilterRows(moxel::Favourites::kAll);
                PickerRows::SortChildren(*trees.filtersSets);
                root->children.push_back(trees.filtersSets);
            }
        });
        // The type-ahead searches the three trees in this order, as one.
        return {root, trees};
    });
}

// The menus are children of the edit. If the edit was destroyed first, the guarded pointers are
// null and the deletes do nothing; otherwise the menus have to go here, as their draw and measure
// callbacks hold this.
TFilterSearchController::~TFilterSearchController() {
    delete accountsMenu_;
    delete filtersSetsMenu_;
}

// With a stamp of 7 and a counter that has moved on to 8 the tree is stale, and the callers
// request a load. Also false without a document and before the first load.
bool TFilterSearchController::CategoriesCurrent() const {
    return tree() && Document && trees_.categoriesStamp == Document->categories->changeCounter;
}

bool TFilterSearchController::FiltersSetsCurrent() const {
    return tree() && Document && trees_.filtersSetsStamp == Document->budgets->filtersVersion;
}

// The last id of the chain is the directory itself. Document must be set: ShowMenu() gets here
// after CategoriesCurrent() has tested it, and picked() tests it directly.
int64_t TFilterSearchController::DirectoryOf(const moxel::Node& row) const {
    // Through the parents, as a category below one the user may not view sits at the top.
    const std::vector<int64_t> chain = Document->categories->ancestorChain(row.id);
    return chain.empty() ? 0 : chain.back();
}

// Finishes the request that caused the load. ShowMenu(), ShowFiltersSetsMenu() and OnEditChange()
// check the stamps again, so a change made during the load leads to another load and not to stale
// rows.
void TFilterSearchController::loaded(int mode) {
    if (!tree())
        return;  // no document: nothing was loaded
    trees_ = std::any_cast<Trees>(extra());
    // This menu and the one of the sets are refilled once per load, whereas the directory menu is
    // refilled at each opening in ShowMenu().
    if (ShowAccounts) {
        accountsMenu_->clearRows();
        addMenuItems(trees_.accounts, *accountsMenu_, moxel::EntryType::kAccount);
    }
    if (ShowFiltersSets) {
        filtersSetsMenu_->clearRows();
        for (const auto& row : trees_.filtersSets->children) addPickItem(row, *filtersSetsMenu_, 1);
    }
    // A directory kind travels as the mode, so the directory constants must differ from 0, 1 and 2
    // and fit an int.
    if (mode == kModeFiltersSets)
        ShowFiltersSetsMenu();
    else if (mode == kModeAccounts)
        ShowAccountsMenu();
    else if (mode != kModeTypeAhead)
        ShowMenu(mode);
    else
        OnEditChange();
}

void TFilterSearchController::OnEditChange() {
    if (!Edit)
        return;
    Utils::SetEditButtonImage(*Edit->rightButton(),
                              Edit->text().isEmpty() ? QStringLiteral("drop-down") : QStringLiteral("clear"));
    // The type-ahead searches the trees as one, so a single stale stamp is enough to reload.
    // loaded() then comes back here and reads the text anew, so letters typed in the meantime
    // count.
    if (CategoriesCurrent() && FiltersSetsCurrent())
        buildMatches(Edit->text());
    else
        requestLoad(kModeTypeAhead);
}

void TFilterSearchController::ShowMenu(int64_t directoryKind) {
    if (!CategoriesCurrent())
        return requestLoad(static_cast<int>(directoryKind));
    kit::DrawnMenu& menu = treeMenu();
    menu.clearRows();
    QAction* none = menu.addAction(Localization::TranslateId(2030, "none"));
    none->setObjectName("NoneItem");
    connect(none, &QAction::triggered, this, [this, directoryKind] { OnNoneClick(directoryKind); });
    menu.addSeparator();
    // A temporary root that shares the matching top rows with trees_. Their children come along
    // unfiltered, since a category lies in the same directory as its parent.
    auto tops = std::make_shared<moxel::Node>(0, 0);
    for (const auto& row : trees_.categories->children)
        if (row->entry && DirectoryOf(*row) == directoryKind)
            tops->children.push_back(row);
    addMenuItems(tops, menu, moxel::EntryType::kCategory);
    if (Edit)
        menu.popupUnder(Edit);
}

// The rows were added in loaded(), so the menu just has to be opened. Before the first load the
// request is put off, and loaded() calls this method again.
void TFilterSearchController::ShowAccountsMenu() {
    if (!ShowAccounts)
        return;
    if (!tree() || !trees_.accounts)
        return requestLoad(kModeAccounts);
    if (Edit)
        accountsMenu_->popupUnder(Edit);
}

void TFilterSearchController::ShowFiltersSetsMenu() {
    if (!ShowFiltersSets)
        return;
    if (!trees_.filtersSets || !FiltersSetsCurrent())
        return requestLoad(kModeFiltersSets);
    if (Edit)
        filtersSetsMenu_->popupUnder(Edit);
}

// The row's kind decides the path. A category row takes its filter kind from its directory, so one
// filed under kPayees becomes a kPayee condition with flags 0.
void TFilterSearchController::picked(const std::shared_ptr<moxel::Node>& row) {
    const QString name = PickerRows::DisplayName(*row);
    const int64_t icon = row->entry ? row->entry->icon() : 0;
    if (row->kind == moxel::EntryType::kFilterSet) {
        AddFiltersSet(row);
    } else if (row->kind == moxel::EntryType::kAccount) {
        AddFilter(row->id, moxel::FilterKind::kAccount, 0, name, row->id, icon);
    } else if (row->kind == moxel::EntryType::kCategory && Document) {
        AddFilter(row->id, kindOfDirectory(DirectoryOf(*row)), 0, name, row->id, icon);
    }
    // Clearing a typed text fires textChanged, so OnEditChange() puts the drop-down picture back
    // and, with current trees, matches the empty text.
    if (Edit)
        Edit->setText(QString());
}

// Adds value 0 with flags 1 for the given directory; for tags that is (0, kTag, 1). A second click
// finds the same kind and value in the chips and adds nothing.
void TFilterSearchController::OnNoneClick(int64_t kind) {
    struct None {
        int32_t kind;
        uint32_t text;
        const char* caption;
    };
    const None none = [kind]() -> None {
        switch (kind) {
            case moxel::CategoryDirectory::kTags:
                return {moxel::FilterKind::kTag, 408, "Tags"};
            case moxel::CategoryDirectory::kFamilyMembers:
                return {moxel::FilterKind::kFamilyMember, 407, "Family member"};
            case moxel::CategoryDirectory::kPayees:
                return {moxel::FilterKind::kPayee, 419, "Payee"};
            case moxel::CategoryDirectory::kProjects:
                return {moxel::FilterKind::kProject, 427, "Project"};
            default:
                return {moxel::FilterKind::kCategory, 406, "Category"};
        }
    }();
    AddFilter(0, none.kind, 1, Localization::TranslateId(none.text, none.caption), 0, 0);
    if (Edit)
        Edit->setText(QString());
}

// Skips widgets of the layout that are not chips. The list is separate from the layout, so Clear()
// can remove chips while it walks through it.
QList<TFrameTag*> TFilterSearchController::Chips() const {
    QList<TFrameTag*> chips;
    for (QWidget* widget : Flow->widgets())
        if (auto* chip = dynamic_cast<TFrameTag*>(widget))
            chips.append(chip);
    return chips;
}

// Joins the lists of the chips: a chip with one condition followed by a set of three gives four
// items.
moxel::FilterList TFilterSearchController::GetFilters() const {
    moxel::FilterList filters;
    for (const TFrameTag* chip : Chips())
        filters.insert(filters.end(), chip->FilterList.begin(), chip->FilterList.end());
    return filters;
}

// The new chip is in the layout but has no conditions yet; callers fill FilterList before they
// call Changed().
TFrameTag* TFilterSearchController::NewChip() {
    auto* chip = new TFrameTag(
        Container, [this](TFrameTag* c) { OnChipChanged(c); },
        [this](TFrameTag* c) { OnChipDeleted(c); });
    Flow->addWidget(chip);
    return chip;
}

void TFilterSearchController::Changed() {
    if (OnFiltersChanged)
        OnFiltersChanged();
}

// The duplicate test compares kind and value, also inside the chips of saved sets, but not the
// flags: category 5 with flags 1 is not added when 5 is already there with flags 0.
void TFilterSearchController::AddFilter(int64_t value, int32_t kind, uint32_t flags,
                                        const QString& caption, int64_t iconId, int64_t iconValue) {
    for (const moxel::FilterItem& item : GetFilters())
        if (item.kind == kind && item.value == value)
            return;
    TFrameTag* chip = NewChip();
    // The chip keeps the low byte and the condition keeps all the flags: 0x101 gives an Exclude of
    // 1.
    chip->Exclude = static_cast<uint8_t>(flags & 0xFF);
    chip->FilterList.emplace_back(value, kind, flags);
    chip->Setup(caption, iconId, iconValue, true);
    // Called last, so that a host that reads GetFilters() in its callback sees the finished chip.
    Changed();
}

void TFilterSearchController::AddFiltersSet(const std::shared_ptr<moxel::Node>& row) {
    for (const TFrameTag* chip : Chips())
        if (chip->IconId == row->id)
            return;
    // Null for a row without an entry or with an entry of another type; no chip is made then.
    const auto* set = dynamic_cast<const moxel::FiltersSet*>(row->entry.get());
    if (row->kind != moxel::EntryType::kFilterSet || !set)
        return;
    TFrameTag* chip = NewChip();
    chip->Exclude = 0;
    // The conditions are copied, so one chip stands for the whole set and a later edit of the set
    // does not reach it.
    chip->FilterList.assign(set->filters.begin(), set->filters.end());
    chip->Setup(PickerRows::DisplayName(*row), row->id, set->iconValue, true);
    Changed();
}

// Deletes the chips at once, so it must not run inside a chip's own handler; OnChipDeleted()
// defers the delete for that case. The host is told once, after the last chip, and also when there
// was none.
void TFilterSearchController::Clear() {
    for (TFrameTag* chip : Chips()) {
        Flow->removeWidget(chip);
        delete chip;
    }
    Changed();
}

void TFilterSearchController::OnChipDeleted(TFrameTag* chip) {
    // Out of the order at once; freed after its own click handler has returned.
    Flow->removeWidget(chip);
    // deleteLater() leaves the widget alive until control returns to the event loop, so it is
    // hidden by hand.
    chip->hide();
    chip->deleteLater();
    // The chip has left the layout by now, so GetFilters() no longer returns its conditions.
    Changed();
}

void TFilterSearchController::OnChipChanged(TFrameTag*) {
    Changed();
}

void TFilterSearchController::DrawItem(QPainter& painter, const QAction& item, QRect rect,
                                       bool selected) const {
    const auto row = kit::DrawnMenu::rowOf(&item);
    if (Edit)
        painter.setFont(Edit->font());
    // A disabled row does not take the selection colours, even under the cursor.
    const bool highlighted = selected && item.isEnabled();
    painter.setPen(color(highlighted ? Utils::SelectedTextColor() : Utils::TextColor()));
    if (!AppSettings::IsDarkMode())
        painter.fillRect(rect,
                         color(highlighted ? Utils::SelectedBackColor() : Utils::PanelColor()));
    // At the height of 24 from MeasureItem() the content is inset by 6 pixels on the left and 12
    // on the right.
    const int h = rect.height();
    const QRect r(QPoint(rect.left() + h / 4, rect.top()),
                  QPoint(rect.right() - h / 2, rect.bottom()));
    const QString name = PickerRows::DisplayName(*row);
    // Three looks: faint text for a disabled row, icon and name for a row with a mark of 1 or
    // more, plain text for the rest.
    if (!item.isEnabled()) {
        painter.setPen(color(Utils::FaintTextColor()));
        Utils::DrawImageText(painter, r, name, kit::TextAlignment::kLeft, nullptr, QString());
    } else if (kit::DrawnMenu::markOf(&item) >= 1) {
        if (offered(*row))
            Utils::DrawEntryCell(painter, r, kIconSide, row->entry ? row->entry->icon() : 0, name,
                                 row->id, QString(), selected);
    } else {
        Utils::DrawImageText(painter, r, name, kit::TextAlignment::kLeft, nullptr, QString());
    }
}

// Uses the font that DrawItem() sets, so that the width fits the drawn text. A name 100 pixels
// wide gives 150 by 24; the insets in DrawItem() take 18 of the extra 50.
QSize TFilterSearchController::MeasureItem(const QAction& item) const {
    const QFontMetrics metrics(Edit ? Edit->font() : QFont());
    return {metrics.horizontalAdvance(PickerRows::DisplayName(*kit::DrawnMenu::rowOf(&item))) + 50,
            24};
}
