// The categories page's commands that change the list: add, edit, delete, move to root, drop
// onto an entry, and the transactions of an entry. Every change the page stores itself is one
// undoable action that stores whole or not at all; a command that changes nothing leaves no
// undo step.

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "accounts/Categories.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/TreeExport.h"
#include "store/VersionHistory.h"
#include "store/WriteBatch.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/categories/CategoryEditorCall.h"
#include "ui/common/CsvFileName.h"
#include "ui/common/Rights.h"
#include "ui/register/TransactionsForm.h"

// Rows of any other kind, and null rows, are dropped, so the callers can treat each id they get as
// a category id. The result may be empty; delete and move to root then end without opening an
// action.
std::vector<moxel::Node*> TFrameCategories::SelectedEntries() const {
    std::vector<moxel::Node*> rows;
    for (moxel::Node* row : TreeView->selectedRows(kit::NodeTreeView::SelectionOrder::kTree))
        if (row && row->kind == moxel::EntryType::kCategory)
            rows.push_back(row);
    return rows;
}

// Gives null both when no row has the focus and when the focused row is not an entry, so callers
// need a single test.
moxel::Node* TFrameCategories::FocusedEntry() const {
    moxel::Node* row = TreeView->focusedRow();
    return row && row->kind == moxel::EntryType::kCategory ? row : nullptr;
}

void TFrameCategories::ReportRefusal() {
    kit::MessageBox::show(
        this, {kit::Icon::Error,
               QString(),
               Localization::TranslateId(
                   640, "The entry or its parent (account, category, etc) can't be modified!"),
               QString(),
               {kit::Ok},
               kit::Ok});
}

// Takes its snapshots, opens the action, then runs the change, which returns false for a refusal.
// The change runs before this method returns, so the callers' lambdas may capture their locals by
// reference. Callers make sure beforehand that there is something to store.
void TFrameCategories::StoreChange(int actionKind, const std::function<bool()>& change) {
    if (!document)
        return;
    moxel::Storage& storage = *document->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Copied before beginAction, so that a cancelled action can hand back the redo list as it
    // stood before this attempt.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(static_cast<moxel::ActionType>(actionKind));
    if (!change()) {
        // Cancel only a step that this call added. With 3 undo steps before, a list of 4 is cut
        // back, while a list still at 3 is left alone, as cancelling would then hit an earlier
        // action.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        ReportRefusal();
        return;
    }
    // Reached only after a successful change; a refusal neither exports sync data nor tells the
    // listeners that data changed.
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFrameCategories::BtAddClick() {
    if (document)
        CategoryEditorCall::Run(this, document, kind_, 0, 0);
}

// Unlike the toolbar's add, which passes 0 whatever is focused, this hands the focused entry's id
// to the editor as the last argument, or 0 without one.
void TFrameCategories::BtMenuAddClick() {
    if (!document)
        return;
    moxel::Node* focused = FocusedEntry();
    CategoryEditorCall::Run(this, document, kind_, 0, focused ? focused->id : 0);
}

void TFrameCategories::BtEditClick() {
    if (moxel::Node* focused = FocusedEntry(); focused && document)
        CategoryEditorCall::Run(this, document, kind_, focused->id, 0);
}

void TFrameCategories::TreeViewDblClick() {
    // A row with children only opens or closes.
    if (moxel::Node* focused = FocusedEntry(); focused && focused->visibleChildren.empty())
        BtEditClick();
}

// Works in two passes: first the ids to remove are gathered, then new parents are worked out for
// the children that stay. The set must be complete before the second pass, since both the children
// to skip and the ancestors to climb past are decided by it.
void TFrameCategories::BtDeleteClick() {
    if (!document)
        return;
    std::set<int64_t> doomed;
    for (moxel::Node* row : SelectedEntries()) doomed.insert(row->id);
    if (doomed.empty())
        return;
    moxel::Categories& categories = *document->categories;
    // Sub-entries that are not deleted themselves go up to the nearest ancestor that stays, in
    // the same action: left under a removed parent they would vanish from every list.
    std::vector<moxel::Category> moved;
    for (int64_t id : doomed) {
        for (const auto& child : categories.children(id)) {
            // A child that is itself being deleted needs no new parent, and one that storage does
            // not return is kept out of the batch.
            if (doomed.count(child->id()) || !document->storage->getCategory(child->id()))
                continue;
            int64_t parent = categories.get(id).parentId();
            // Climbs past doomed ancestors. With 10 under the list 4, 11 under 10 and 12 under 11,
            // deleting 10 and 11 starts 12 at parent 10, which is doomed, and goes on to 4. The
            // set of seen ids ends the loop if the parent links form a ring.
            std::set<int64_t> seen{id};
            while (doomed.count(parent) && seen.insert(parent).second)
                parent = categories.get(parent).parentId();
            // The new parent is set on a copy, so the loaded list stays as it is if the write is
            // refused.
            moxel::Category copy = *child;
            copy.setParentId(parent);
            moved.push_back(std::move(copy));
        }
    }
    StoreChange(moxel::kActionDelete, [&] {
        moxel::WriteBatch batch;
        for (const moxel::Category& category : moved) batch.update(category);
        for (int64_t id : doomed) batch.remove(moxel::EntryType::kCategory, id);
        return document->storage->write(batch);
    });
}

void TFrameCategories::BtMoveToRootClick() {
    if (!document)
        return;
    std::vector<moxel::Category> moved;
    for (moxel::Node* row : SelectedEntries()) {
        moxel::Category copy = document->categories->get(row->id);
        // An id of 0 means the entry was not found. The list's own id, kind_, serves as the parent
        // of top-level entries, so those already there are skipped. If an entry and its child are
        // both selected, they end up side by side at the top.
        if (copy.id() == 0 || copy.parentId() == kind_)
            continue;
        copy.setParentId(kind_);
        moved.push_back(std::move(copy));
    }
    if (moved.empty())
        return;
    StoreChange(moxel::kActionEdit, [&] {
        moxel::WriteBatch batch;
        for (const moxel::Category& category : moved) batch.update(category);
        return document->storage->write(batch);
    });
}

void TFrameCategories::TreeViewDragDrop(const kit::DropInfo& drop) {
    if (!document || drop.source != TreeView)
        return;
    moxel::Categories& categories = *document->categories;
    // The last id of the ancestor chain stands for the list an entry belongs to; an empty chain
    // gives 0.
    const auto listOf = [&categories](int64_t id) {
        const std::vector<int64_t> chain = categories.ancestorChain(id);
        return chain.empty() ? int64_t(0) : chain.back();
    };
    // A drop on empty space and a drop on a row that is not an entry both give null, which means a
    // move to the top level.
    const moxel::Node* target =
        drop.target && drop.target->kind == moxel::EntryType::kCategory ? drop.target : nullptr;
    std::vector<moxel::Category> moved;
    for (const kit::RowRef& ref : drop.rows) {
        if (ref.kind != moxel::EntryType::kCategory)
            continue;
        moxel::Category copy = categories.get(ref.id);
        if (copy.id() == 0)
            continue;
        // Starts from the present parent, so a target that is not allowed leaves it unchanged and
        // the row is skipped below. Dropping an entry on itself or into its own branch would close
        // a loop of parents, and a target in another list is refused too. Each dragged row is
        // judged alone, so the others still move.
        int64_t parent = copy.parentId();
        if (!target) {
            parent = kind_;
        } else if (target->id != copy.id() && !categories.isDescendant(copy.id(), target->id) &&
                   listOf(target->id) == listOf(copy.id())) {
            parent = target->id;
        }
        if (parent == copy.parentId())
            continue;
        copy.setParentId(parent);
        moved.push_back(std::move(copy));
    }
    if (moved.empty())
        return;
    StoreChange(moxel::kActionEdit, [&] {
        moxel::WriteBatch batch;
        for (const moxel::Category& category : moved) batch.update(category);
        return document->storage->write(batch);
    });
}

void TFrameCategories::BtShowTransactionsClick() {
    moxel::Node* focused = FocusedEntry();
    if (!focused || !document)
        return;
    // The entry is added to a copy, so the page's own filter stays as it was. For the categories
    // list, kind 4, the added item has filter kind 1.
    moxel::FilterList filter = Filter;
    filter.emplace_back(focused->id, FilterKindOf(kind_), 0);
    TFormTransactions window(this);
    window.setWindowTitle(QString::fromStdString(moxel::RowCells::DisplayName(*focused)));
    window.Execute(document, QStringLiteral("CategoryTransactionsWindow"), {23007},
                   moxel::DayTime{document->interval.startDay(), 0},
                   moxel::DayTime{document->interval.endDay(), 0}, DisplayCurrency, filter, false);
}

void TFrameCategories::BtExportClick() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.filter = QStringLiteral("Comma separated values (*.csv)");
    const QString chosen = kit::FileDialog::run(this, request);
    if (chosen.isEmpty())
        return;
    const QString name = CompleteCsvName(chosen);
    // The dialog returned the name as chosen, so a name changed by the completion is checked for
    // an existing file here. Any answer but Yes ends the export before anything is written.
    if (name != chosen && QFileInfo::exists(name) &&
        kit::MessageBox::show(
            this, {kit::Icon::Question,
                   QString(),
                   Localization::Translate("Categories", 18023,
                                           "%1 already exists. Do you want to replace it?")
                       .arg(name),
                   QString(),
                   {kit::Yes, kit::No},
                   kit::No}) != kit::Yes)
        return;
    // Hidden columns are passed along too, with their visible flag, in the order of the tree's
    // columns.
    std::vector<moxel::TreeExportColumn> columns;
    for (int i = 0; i < TreeView->columns().count(); ++i) {
        const kit::ColumnSpec& column = TreeView->columns().at(i);
        columns.push_back({column.tag, column.caption.toStdString(), column.visible});
    }
    moxel::TreeExportTexts texts;
    // The lambda holds its own shared pointer, so the document lives as long as these texts do.
    texts.categoryPath = [doc = document](int64_t id) {
        return doc->GetCategoryPath(id, QStringLiteral(":")).toStdString();
    };
    std::string written;
    // Exports the rows the page already holds rather than building them anew. The path reported
    // back in written is the one used below to open the folder.
    const moxel::FileStatus status =
        moxel::ExportTreeToCsv(*root_, columns, texts, name.toStdString(), written);
    if (!status.ok()) {
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     QString::fromStdString(status.message),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    if (kit::MessageBox::show(
            this,
            {kit::Icon::Question,
             QString(),
             Localization::Translate("Categories", 18022, "Export successful. Show file location?"),
             QString(),
             {kit::Yes, kit::No},
             kit::Yes}) == kit::Yes)
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(QString::fromStdString(written)).absolutePath()));
}
