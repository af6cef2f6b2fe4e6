// The loans page's commands that change the book (add, edit, delete, drop onto a classifier),
// its export, and the repayments panel beside the tree. Every change the page stores itself is
// one undoable action that stores whole or not at all; a refusal is said and leaves no undo step.

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>

#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/ColumnFit.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "plans/Loans.h"
#include "rows/ColumnTag.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/TreeExport.h"
#include "store/VersionHistory.h"
#include "store/WriteBatch.h"
#include "transactions/Transaction.h"
#include "ui/common/CsvFileName.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/loans/EditLoanForm.h"
#include "ui/loans/LoansFrame.h"
#include "ui/register/TransactionsFrame.h"

namespace {

// Commands on the loans tree gather their changes from the selected or dropped rows and hand them
// to StoreChange, which wraps the write in one action and either takes it back or exports sync
// data and sends DataChanged; adding and editing go through the loan editor instead. The
// repayments register is created on first set-up, refilled from the child rows of the single
// focused loan, and sized from the stored panel settings or from the room its columns need.
// SetUpRepayments has to run before RefreshRepayments can show anything. The splitter's
// orientation serves as the record of where the panel stands.
QString Section() {
    return QString::fromLatin1(TFrameLoans::kSection);
}

// The directory a category row belongs to: the root of its chain of ancestors, 0 when unknown.
int64_t DirectoryOf(moxel::Categories& categories, int64_t id) {
    // A row under 31 under directory 7 gives a chain that ends in 7, so 7 is returned.
    const std::vector<int64_t> chain = categories.ancestorChain(id);
    return chain.empty() ? 0 : chain.back();
}

}  // namespace

// Serves two paths: StoreChange after a refused write, and TreeViewDragDrop when its own check
// refuses before anything is stored. It only speaks and undoes nothing, so a caller takes its
// changes back first.
void TFrameLoans::ReportRefusal() {
    kit::MessageBox::show(
        this, {kit::Icon::Error,
               QString(),
               Localization::TranslateId(
                   640, "The entry or its parent (account, category, etc) can't be modified!"),
               QString(),
               {kit::Ok},
               kit::Ok});
}

// The change runs before this returns, so callers may capture locals by reference. It has to
// return false as soon as one part is refused, because that result alone decides between taking
// back and announcing.
void TFrameLoans::StoreChange(int actionKind, const std::function<bool()>& change) {
    if (!document)
        return;
    moxel::Storage& storage = *document->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Both values are read before beginAction: cancelAction needs the redo list as it stood before
    // the action, and the undo count tells later whether an action was added at all.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(static_cast<moxel::ActionType>(actionKind));
    if (!change()) {
        // What the action stored before the refusal is taken back with it.
        if (history.undoList().size() > actions) {
            // An action without blocks stored nothing, so it is dropped and the earlier redo list
            // handed back. One with blocks, for example categories moved before a loan in the same
            // drop failed, has to be reverted by undo.
            if (history.undoList().back().blocks.empty())
                history.cancelAction(redo);
            else
                storage.undo();
        }
        ReportRefusal();
        return;
    }
    // Reached only when the whole change was stored, so a refused one is neither exported nor
    // announced to the views.
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFrameLoans::BtAddClick() {
    if (!document)
        return;
    TFormEditLoan editor(this);
    // Id 0 asks the editor for a new loan, where BtEditClick passes the id of an existing one.
    // StoreChange is not involved here.
    editor.Execute(document, 0);
}

void TFrameLoans::BtEditClick() {
    moxel::Node* focused = TreeView->focusedRow();
    // Works on the focused row, not the selection. Group rows have another kind and are passed
    // over, as is a loan row with id 0, which the editor would take for a new loan.
    if (!document || !focused || focused->kind != moxel::EntryType::kLoan || focused->id == 0)
        return;
    TFormEditLoan editor(this);
    editor.Execute(document, focused->id);
}

// Each loan goes with its opening transaction, all in one batch: the whole selection or nothing.
void TFrameLoans::BtDeleteClick() {
    if (!document)
        return;
    moxel::WriteBatch batch;
    // Stays false when none of the selected loans can be found in storage; no action is then
    // started for an empty batch.
    bool any = false;
    for (moxel::Node* row : SelectedLoans()) {
        auto loan = document->storage->getLoan(row->id);
        if (!loan)
            continue;
        batch.remove(moxel::EntryType::kLoan, row->id);
        any = true;
        if (loan->openingTransactionId == 0)
            continue;
        auto opening = document->storage->getEntry(moxel::EntryType::kTransaction,
                                                   loan->openingTransactionId);
        // An opening transaction that is missing or already removed is left out, so the batch
        // holds no second removal for it and the loan still goes.
        if (opening && opening->status() != moxel::Status::kRemoved)
            batch.remove(moxel::EntryType::kTransaction, loan->openingTransactionId);
    }
    if (!any)
        return;
    StoreChange(moxel::kActionDelete, [&] { return document->storage->write(batch); });
}

bool TFrameLoans::TreeViewDragOver(const kit::DropInfo& drop) const {
    // Only a list view of this program carries rows; another tree's rows are never read here.
    if (!drop.source || !drop.target || !Rights::MayChange(document.get()))
        return false;
    const moxel::Node* target = drop.target;
    // A loan row stands for the group it lies in, so dropping onto a loan means dropping onto its
    // parent.
    if (target->kind == moxel::EntryType::kLoan)
        target = target->parent;
    if (!target || target->kind != moxel::EntryType::kCategory)
        return false;
    // One loan or category among the rows is enough to accept the drag. Which rows can really move
    // is decided row by row in TreeViewDragDrop.
    for (const kit::RowRef& ref : drop.rows)
        if (ref.kind == moxel::EntryType::kLoan || ref.kind == moxel::EntryType::kCategory)
            return true;
    return false;
}

// Works in two passes: the first builds changed copies of the loans and categories and checks each
// against the rights, the second stores them. Nothing reaches storage until every row has been
// looked at, so one refused row stops the whole drop.
void TFrameLoans::TreeViewDragDrop(const kit::DropInfo& drop) {
    if (!document || !drop.source)
        return;
    moxel::Categories& categories = *document->categories;
    const moxel::Node* target = drop.target;
    if (target && target->kind == moxel::EntryType::kLoan)
        target = target->parent;
    const bool onCategory = target && target->kind == moxel::EntryType::kCategory;
    // 0 when the drop is not on a category; loans are then skipped, while categories go back to
    // the top of their own directory.
    const int64_t targetDirectory = onCategory ? DirectoryOf(categories, target->id) : 0;

    std::vector<moxel::Loan> loans;
    std::vector<moxel::Category> moved;
    bool refused = false;
    for (const kit::RowRef& ref : drop.rows) {
        if (ref.kind == moxel::EntryType::kLoan) {
            moxel::Loan loan = document->loans->get(ref.id);
            if (loan.id() == 0 || !onCategory)
                continue;
            // The directory of the target decides which field of the loan takes its id: with a
            // target 52 whose chain ends in 7, payeeId becomes 52 and the other fields stay. The
            // continue in the default case moves on to the next dropped row, so a loan dropped in
            // another directory is left out without counting as refused.
            switch (targetDirectory) {
                case 4:
                    loan.categoryId = target->id;
                    break;
                case 6:
                    loan.familyMemberId = target->id;
                    break;
                case 7:
                    loan.payeeId = target->id;
                    break;
                case 11:
                    loan.projectId = target->id;
                    break;
                default:
                    continue;
            }
            // The check runs on the copy with its new field already set, so it judges the loan as
            // it would be stored. Once one row is refused the remaining checks are skipped, since
            // the outcome is settled.
            refused = refused || document->isSaveDenied(loan);
            loans.push_back(std::move(loan));
        } else if (ref.kind == moxel::EntryType::kCategory) {
            moxel::Category category = categories.get(ref.id);
            if (category.id() == 0)
                continue;
            const int64_t ownDirectory = DirectoryOf(categories, category.id());
            // Starts as the present parent, so a category dropped on itself, or one for which
            // isDescendant answers true, ends up unchanged and is passed over below. This keeps
            // the tree free of loops.
            int64_t parent = category.parentId();
            if (!onCategory) {
                parent = ownDirectory;
            } else if (target->id != category.id() &&
                       !categories.isDescendant(category.id(), target->id)) {
                // Entries stay within their own list.
                if (targetDirectory != ownDirectory) {
                    // Unlike the skipped rows, a move into another directory makes the whole drop
                    // fail with a message.
                    refused = true;
                    continue;
                }
                parent = target->id;
            }
            // 0 comes from a category whose directory is unknown, and an equal parent means there
            // is nothing to move. Neither is stored or reported.
            if (parent == 0 || parent == category.parentId())
                continue;
            category.setParentId(parent);
            refused = refused || document->isSaveDenied(category);
            moved.push_back(std::move(category));
        }
    }
    if (refused) {
        ReportRefusal();
        return;
    }
    if (loans.empty() && moved.empty())
        return;
    // The categories go in one batch and the loans follow one at a time. If the third of three
    // loans fails, false makes StoreChange take back the two loans before it and the categories as
    // well.
    StoreChange(moxel::kActionEdit, [&] {
        if (!moved.empty()) {
            moxel::WriteBatch batch;
            for (const moxel::Category& category : moved) batch.update(category);
            if (!document->storage->write(batch))
                return false;
        }
        for (moxel::Loan& loan : loans)
            if (!document->loans->update(loan))
                return false;
        return true;
    });
}

void TFrameLoans::BtExportClick() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.filter = QStringLiteral("Comma separated values (*.csv)");
    const QString chosen = kit::FileDialog::run(this, request);
    if (chosen.isEmpty())
        return;
    // The question about replacing has to use the completed name, as that is the file that gets
    // written, not the text chosen in the dialog.
    const QString name = CompleteCsvName(chosen);
    if (QFileInfo::exists(name) &&
        kit::MessageBox::show(
            this, {kit::Icon::Question,
                   QString(),
                   Localization::Translate("Loans", 18023,
                                           "%1 already exists. Do you want to replace it?")
                       .arg(name),
                   QString(),
                   {kit::Yes, kit::No},
                   kit::No}) != kit::Yes)
        return;
    // Hidden columns are passed too, with their visible flag, so the exporter can tell them from
    // the shown ones.
    std::vector<moxel::TreeExportColumn> columns;
    for (int i = 0; i < TreeView->columns().count(); ++i) {
        const kit::ColumnSpec& column = TreeView->columns().at(i);
        columns.push_back({column.tag, column.caption.toStdString(), column.visible});
    }
    moxel::TreeExportTexts texts;
    // The lambda holds its own shared pointer to the document, so the paths can be looked up for
    // as long as the texts exist.
    texts.categoryPath = [doc = document](int64_t id) {
        return doc->GetCategoryPath(id, QStringLiteral(":")).toStdString();
    };
    // Filled by the export with the path of the file; its folder is what gets opened at the end.
    std::string written;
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
            this, {kit::Icon::Question,
                   QString(),
                   Localization::Translate("Loans", 18022, "Export successful. Show file location?"),
                   QString(),
                   {kit::Yes, kit::No},
                   kit::Yes}) == kit::Yes)
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(QString::fromStdString(written)).absolutePath()));
}

// --- the repayments panel ---

void TFrameLoans::SetUpRepayments() {
    // The register is built and wired once; later calls only hand it the current document, so
    // columns are not added twice.
    if (!Repayments) {
        Repayments = new TFrameTransactions(TransactionsPanel);
        Repayments->setObjectName("RepaymentsRegister");
        // Inserting at index 1 pushes the stretch from 1 to 2, where the next step takes it out.
        // The two steps depend on this order and on the layout being a QBoxLayout with the stretch
        // at 1.
        static_cast<QBoxLayout*>(TransactionsPanel->layout())->insertWidget(1, Repayments, 1);
        // The register takes the place of the stretch that kept the bottom bar down.
        QLayoutItem* stretch = TransactionsPanel->layout()->takeAt(2);
        // takeAt removes the item from the layout but leaves its deletion to the caller.
        delete stretch;
        // Qt keeps a child hidden when it is added to a parent that is already visible, so it has
        // to be shown explicitly.
        Repayments->show();
        Repayments->OnSelectionChanged = [this](const std::vector<moxel::Node*>& rows, QString&) {
            RepaymentsSelectionChanged(rows);
        };
        Repayments->AddColumns(QString::fromLatin1(kRepaymentsSection), {420, 2056});
        Repayments->ApplyTexts();
    }
    Repayments->SetDocument(document);
}

void TFrameLoans::RefreshRepayments() {
    if (!Repayments || !document)
        return;
    moxel::Node* focused = TreeView->focusedRow();
    moxel::Node* loanRow = SingleLoan();
    // Repayments are shown only when exactly one loan is meant and it also has the focus.
    // Otherwise the list is emptied and the preset loan reset to 0, so RepaymentsLoanId reports
    // none.
    if (!focused || !loanRow || focused != loanRow) {
        Repayments->PresetLoanId = 0;
        Repayments->SetNodeList(std::make_shared<moxel::Node>(0, 0), 0);
        return;
    }
    const moxel::Loan loan = document->loans->get(loanRow->id);
    const int64_t currency = loan.currencyId;
    const std::set<int> tags = Repayments->GetVisibleColumnTags();
    const moxel::RowCells::Collections collections{document->settings, document->currencies,
                                                   document->accounts, document->categories};
    // Fills cells only for the columns now visible in the register, so a tag may have no number
    // cell later on.
    moxel::RowCells::Fill(*loanRow, tags, document->storage, collections, currency);
    // A root of the panel's own over the loan's rows: the loan row stays a leaf of the tree.
    auto root = std::make_shared<moxel::Node>(0, 0);
    root->children = loanRow->children;
    // The filter lets every row through; it runs to fill visibleChildren, which the loop below and
    // the register's list rely on.
    moxel::RowCells::ApplyFilter(*root, 0, moxel::Favourites::kAll, std::string(),
                                 [](const std::string&, std::string_view) { return true; });
    for (const auto& child : root->visibleChildren)
        for (int tag : {2056, 403}) {
            const auto number = child->numberCells.find(tag);
            if (number == child->numberCells.end())
                continue;
            moxel::TextCell cell;
            // The amount text is written again with the currency symbol, in the loan's own
            // currency rather than the default one. This has to follow Fill, which the new text
            // overrides.
            cell.text = document->currencies->formatAmount((*number).second, currency,
                                                           moxel::Currencies::Symbol::kShown);
            child->textCells[tag] = cell;
        }
    Repayments->PresetLoanId = loanRow->id;
    Repayments->SetNodeList(root, currency);
    // Comes last because the fit measures the contents of the rows just set.
    FitPanelToRepayments();
}

namespace {

// The least room a fitted list takes to show its columns as far as `last` (by logical index)
// whole, its free text at the least it keeps, with the list's frame and scroll bar.
int leastWidthThrough(kit::NodeTreeView& view, int last) {
    const QHeaderView& header = *view.header();
    const int description = view.columns().logicalOf(moxel::ColumnTag::kName);
    const std::vector<int> needs = kit::contentWidths(view);
    int needed = 0;
    // Walks the columns in the order on screen, which differs from the logical order once the user
    // has moved some. Hidden ones take no room.
    for (int visual = 0; visual <= header.visualIndex(last); ++visual) {
        const int logical = header.logicalIndex(visual);
        if (logical < 0 || header.isSectionHidden(logical))
            continue;
        needed += logical == description ? kit::leastFlexibleWidth(view, logical)
                                         : needs[static_cast<size_t>(logical)];
    }
    // With columns needing 80, 120 and 90 in a view 400 wide whose viewport is 380, the result is
    // 290 + 20 = 310.
    return needed + view.width() - view.viewport()->width();
}

}  // namespace

// Only ever widens the side panel, and only as far as the loans list can spare the room. It needs
// the register to exist and its rows to be set.
void TFrameLoans::FitPanelToRepayments() {
    // A width the user chose is kept: the list then scrolls sideways.
    if (PanelAtBottom() || !TransactionsPanel->isVisible() ||
        AppSettings::ReadInteger(AppSettings::GetIniFile(), Section(), QStringLiteral("PanelWidth"),
                                 0) > 0)
        return;
    kit::NodeTreeView& view = *Repayments->TreeView;
    const int amount = view.columns().logicalOf(moxel::ColumnTag::kAmount);
    if (amount < 0 || view.header()->isSectionHidden(amount))
        return;
    // The list's need plus whatever the panel adds around it: a least width of 450 in a panel of
    // 400 with a view of 390 gives 460.
    const int wanted = leastWidthThrough(view, amount) + TransactionsPanel->width() - view.width();
    // The loans list keeps the room its own figures need.
    const QHeaderView& loans = *TreeView->header();
    // Finds the last visible column on screen, from the right. It stays -1 when all are hidden,
    // and the loans list then claims no room.
    int lastLoan = -1;
    for (int visual = loans.count() - 1; visual >= 0 && lastLoan < 0; --visual)
        if (!loans.isSectionHidden(loans.logicalIndex(visual)))
            lastLoan = loans.logicalIndex(visual);
    const int loansNeed = lastLoan < 0 ? 0
                                       : leastWidthThrough(*TreeView, lastLoan) +
                                             TreePanel->width() - TreeView->width();
    const int whole = TransactionsPanel->width() + TreePanel->width();
    // With a panel of 400, a tree of 600 and 460 wanted, a loans need of 500 leaves 500, so the
    // panel becomes 460 and the tree 540. A need of 700 leaves just 300; the maximum raises that
    // to the present 400 and nothing changes.
    const int size = std::min(wanted, std::max(whole - loansNeed, TransactionsPanel->width()));
    if (size > TransactionsPanel->width())
        TransactionsSplitter->setSizes({whole - size, size});
}

int64_t TFrameLoans::RepaymentsLoanId() const {
    return Repayments ? Repayments->PresetLoanId : 0;
}

void TFrameLoans::RepaymentsSelectionChanged(const std::vector<moxel::Node*>& rows) {
    BtDeleteTransaction->setEnabled(
        !rows.empty() && Rights::MayDelete(document.get(), moxel::Permission::kTransactions));
}

void TFrameLoans::BtAddTransactionClick() {
    const std::vector<moxel::Node*> selected = TreeView->selectedRows();
    // The first selected row decides, whatever else is selected; a group row in first place means
    // no repayment is added.
    if (!document || selected.empty() || !selected.front() ||
        selected.front()->kind != moxel::EntryType::kLoan)
        return;
    // Calling an empty std::function throws, so an unset handler is passed over.
    if (AddRepayment)
        AddRepayment(this, document, selected.front()->id);
}

void TFrameLoans::BtDeleteTransactionClick() {
    if (Repayments)
        Repayments->DeleteSelected();
}

void TFrameLoans::BtExportTransactionsClick() {
    if (Repayments)
        Repayments->ExportToCsv();
}

void TFrameLoans::BtRepaymentsClick() {
    // The checked state of the action is the source for both the panel and the stored setting, so
    // the two agree.
    TransactionsPanel->setVisible(BtRepayments->isChecked());
    AppSettings::WriteInteger(AppSettings::GetIniFile(), Section(), QStringLiteral("PanelVisible"),
                              BtRepayments->isChecked() ? 1 : 0);
}

bool TFrameLoans::PanelAtBottom() const {
    return TransactionsSplitter->orientation() == Qt::Vertical;
}

// Sets orientation, header, icon and sizes together, but stores nothing; the caller records the
// position. The icon shows where the next click will put the panel.
void TFrameLoans::PlacePanel(bool bottom) {
    TransactionsSplitter->setOrientation(bottom ? Qt::Vertical : Qt::Horizontal);
    RepaymentsTopPanel->setVisible(!bottom);
    BtSwitchLegendPanel->setIcon(
        TFormResources::Image(bottom ? QStringLiteral("right-panel") : QStringLiteral("bottom-panel")));
    // Height and width are stored apart, so each position returns to its own size. Without a
    // stored value the panel opens at 200 high or 400 wide; FitPanelToRepayments reads the same
    // width with default 0 to see that none was chosen.
    const int size = PanelSize(AppSettings::ReadInteger(
        AppSettings::GetIniFile(), Section(),
        bottom ? QStringLiteral("PanelHeight") : QStringLiteral("PanelWidth"), bottom ? 200 : 400));
    const int whole = bottom ? TransactionsSplitter->height() : TransactionsSplitter->width();
    // The tree is given at least 150: with 500 in all and a panel of 400 it asks for 150 instead
    // of 100, and QSplitter shares out the missing 50.
    TransactionsSplitter->setSizes({std::max(whole - size, kMinPanelSize), size});
}

void TFrameLoans::BtSwitchLegendPanelClick() {
    PlacePanel(!PanelAtBottom());
    // PlacePanel has already turned the splitter, so PanelAtBottom gives the new position here.
    AppSettings::WriteInteger(AppSettings::GetIniFile(), Section(), QStringLiteral("PanelPosition"),
                              PanelAtBottom() ? 1 : 0);
}

// Stores the size for the present position only. A stored PanelWidth above 0 also ends the
// automatic fitting in FitPanelToRepayments.
void TFrameLoans::TransactionsSplitterMoved() {
    if (PanelAtBottom())
        AppSettings::WriteInteger(AppSettings::GetIniFile(), Section(),
                                  QStringLiteral("PanelHeight"), TransactionsPanel->height());
    else
        AppSettings::WriteInteger(AppSettings::GetIniFile(), Section(),
                                  QStringLiteral("PanelWidth"), TransactionsPanel->width());
}
