/*
 * Decides which cells of a list row can be edited, creates the editor for one cell and takes its
 * committed value back. The constructor picks the editor at once, with callbacks bound to this
 * helper, so the helper must outlive the editor. A commit handler saves the cell, puts the new
 * value into the row and calls Commit, which runs ApplyEdit and undoes the cell on a refusal.
 * CanEdit joins the rules for kind and column with modelTakesChange, which asks the document about
 * rights and locks. Rules and writes go by a column's tag, not by its position.
 */
#include "ui/treeview/TreeViewHelper.h"

#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "plans/Loan.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "transactions/ReconciliationLock.h"
#include "transactions/Split.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/pickers/PickerEditLinks.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/DateTimeEditLink.h"
#include "ui/treeview/SwitchEditLink.h"
#include "ui/treeview/TextEditLink.h"

namespace {

using moxel::EntryType::kCategory;
using moxel::EntryType::kCurrency;
using moxel::EntryType::kFilterSet;
using moxel::EntryType::kLoan;
using moxel::EntryType::kSplit;
using moxel::EntryType::kTransaction;
using moxel::EntryType::kUser;

bool among(int tag, std::initializer_list<int> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Null when the row has no entry or one of another type, so callers test the result.
std::shared_ptr<moxel::Transaction> transactionOf(const moxel::Node& row) {
    return std::dynamic_pointer_cast<moxel::Transaction>(row.entry);
}

// The cells of a transaction row that its kind of transaction lets the user edit.
bool transactionCellEditable(const moxel::Transaction& t, int tag) {
    const bool transfer = t.isTransfer();
    if (among(tag, {9, 98, 405, 406, 407, 419, 427, 429, 625, 16007, 16009}))
        return true;
    // An edit of a row with a template is stored in the template, so a day changed here would
    // reach every occurrence; both date cells stay closed for it.
    if (among(tag, {400, 629}))
        return t.templateId() == 0;
    // The write of tag 409 changes the one side in use. A transfer has two, so its accounts are
    // edited through 423 and 424.
    if (tag == 409)
        return !transfer;
    if (tag == 423)
        return t.sourceAccountId != 0;
    if (tag == 424)
        return t.destinationAccountId != 0;
    if (tag == 421)
        return t.sourceAccountId != 0 && t.loanId() == 0;
    if (tag == 422)
        return t.destinationAccountId != 0 && t.loanId() == 0;
    // Of these, 403, 404 and 426 end in setMainAmount, which changes nothing when both sides hold
    // an account.
    if (among(tag, {402, 403, 404, 425, 426}))
        return !transfer && t.loanId() == 0;
    return false;
}

// Goes by kind and column, but a transaction row also asks its entry: a reconciled one has no
// editable cell, nor has a row without an entry. A tag added here also needs an editor in
// CreateEditor and a write behind ApplyEdit.
bool cellEditable(const moxel::Node& row, int tag) {
    switch (row.kind) {
        case kUser:
            return among(tag, {46, 98, 405});
        case kFilterSet:
        case kCategory:
            return among(tag, {9, 98, 405});
        case kCurrency:
            return among(tag, {9, 4001, 4006});
        case kLoan:
            return among(tag, {9, 98, 400, 403, 405, 406, 407, 417, 419, 427, 33014});
        case kSplit:
            return among(tag,
                         {9, 400, 405, 406, 407, 408, 409, 419, 423, 424, 427, 429, 16007, 16009});
        case kTransaction: {
            auto t = transactionOf(row);
            return t && t->state.status != moxel::kStatusReconciled &&
                   transactionCellEditable(*t, tag);
        }
        default:
            return false;
    }
}

// Whether the model would take a change of the row's entry from the current user.
bool modelTakesChange(TDocument& document, const moxel::Node& row) {
    if (!document.storage || document.storage->isReadOnly())
        return false;
    std::shared_ptr<moxel::Storage::Entry> entry = row.entry;
    if (!entry)
        entry = document.storage->getEntry(row.kind, row.id);
    if (row.kind == kTransaction) {
        // Rights are checked on what the edit would change. An occurrence is judged by its
        // template, and a missing template refuses the edit; other rows use the stored
        // transaction, or the row's own entry if none is found.
        auto t = transactionOf(row);
        if (t && t->templateId() != 0)
            entry = document.transactions->findTemplate(t->templateId());
        else if (auto stored = document.transactions->find(row.id))
            entry = stored;
        if (!entry)
            return false;
        // Skipped for an occurrence, whose edit goes to the template and not to this transaction.
        if (t && t->templateId() == 0 && document.transactions->checkLocked(*t))
            return false;
    }
    if (!entry || document.isSaveDenied(*entry))
        return false;
    // A split's edit can reach its members, so one locked member closes the whole split, even for
    // a column that only the split holds.
    if (row.kind == kSplit) {
        for (const auto& child : row.children)
            if (auto member = transactionOf(*child);
                member && document.transactions->checkLocked(*member))
                return false;
    }
    return true;
}

// Reading through [] creates a missing cell, empty here and 0 in numberOf, so the row cannot be
// const.
QString textOf(moxel::Node& row, int tag) {
    return QString::fromUtf8(row.textCells[tag].text.view());
}
double numberOf(moxel::Node& row, int tag) {
    return row.numberCells[tag];
}

}  // namespace

TTreeViewHelper::TTreeViewHelper(const std::shared_ptr<TDocument>& document,
                                 kit::NodeTreeView& tree, moxel::Node& node, int column)
    : tree_(tree), document_(document) {
    CreateEditor(node, column);
}

int TTreeViewHelper::TagOf(int column) const {
    return tree_.columns().tagOf(column);
}

bool TTreeViewHelper::CanEdit(const std::shared_ptr<TDocument>& document, moxel::Node& node,
                              int tag) {
    if (!document || !cellEditable(node, tag))
        return false;
    return modelTakesChange(*document, node);
}

bool TTreeViewHelper::TakesChange(const std::shared_ptr<TDocument>& document,
                                  const moxel::Node& node) {
    return document && modelTakesChange(*document, node);
}

void TTreeViewHelper::GetSelectedIds(const kit::NodeTreeView& tree, std::set<int64_t>& ids) {
    ids.clear();
    for (const moxel::Node* row : tree.selectedRows(kit::NodeTreeView::SelectionOrder::kTree))
        ids.insert(row->id);
}

// Looks one level down as well: a selected split counts when one of its members is reconciled.
bool TTreeViewHelper::SelectionHasReconciled(const kit::NodeTreeView& tree) {
    auto reconciled = [](const moxel::Node& row) {
        auto t = transactionOf(row);
        return row.kind == kTransaction && t && t->state.status == moxel::kStatusReconciled;
    };
    for (const moxel::Node* row : tree.selectedRows(kit::NodeTreeView::SelectionOrder::kTree)) {
        if (reconciled(*row))
            return true;
        if (row->kind == kSplit)
            for (const auto& child : row->children)
                if (reconciled(*child))
                    return true;
    }
    return false;
}

// The lambdas build the editors, and the switch chooses one by kind and then by tag. The tags
// tested within a kind do not overlap, so at most one editor is built; if none fits, link_ stays
// null and TakeLink returns null. The callbacks keep only `this`, because the local tag is gone by
// the time of a commit.
void TTreeViewHelper::CreateEditor(moxel::Node& node, int column) {
    const int tag = TagOf(column);
    auto text = [&] {
        link_ = std::make_unique<TTextEditLink>(
            textOf(node, tag),
            [this](moxel::Node& n, int c, const QString& s) { OnTextEdited(n, c, s); });
    };
    auto toggle = [&] {
        link_ = std::make_unique<TSwitchEditLink>(
            node.favorite != 0,
            [this](moxel::Node& n, int c, bool on) { OnSwitchEdited(n, c, on); });
    };
    auto amount = [&](double value) {
        link_ = std::make_unique<TAmountEditLink>(
            value, [this](moxel::Node& n, int c, const QString& s, double v) {
                OnAmountEdited(n, c, s, v);
            });
    };
    auto dateTime = [&](double value, bool timeOfDay) {
        link_ = std::make_unique<TDateTimeEditLink>(
            value, timeOfDay,
            [this](moxel::Node& n, int c, double v) { OnDateTimeEdited(n, c, v); });
    };
    // The classifier and account cells choose their entry from a list picker.
    auto picker = [&] {
        auto document = document_.lock();
        if (!document)
            return;
        // Without a cell the picker starts at 0. The test with count comes first, so that opening
        // the editor adds no cell to the row.
        const int64_t current = node.textCells.count(tag) ? node.textCells.at(tag).entryId() : 0;
        auto entryEdited = [this](moxel::Node& n, int c, const moxel::Storage::Entry& e) {
            OnEntryEdited(n, c, e.id(), e.icon(), e.name());
        };
        if (among(tag, {409, 423, 424})) {
            link_ = std::make_unique<TAccountEditLink>(
                document, current, [entryEdited](moxel::Node& n, int c, const moxel::Account& a) {
                    entryEdited(n, c, a);
                });
            return;
        }
        int64_t kind = 0;
        switch (tag) {
            case 406:
                kind = 4;
                break;
            case 407:
                kind = 6;
                break;
            case 408:
                kind = 5;
                break;
            case 419:
                kind = 7;
                break;
            case 427:
                kind = 11;
                break;
            default:
                return;
        }
        // Tag 408 starts with nothing chosen: in a split the chosen entry is added to the members'
        // tags and does not replace one.
        link_ = std::make_unique<TCategoryEditLink>(
            document, kind, tag == 408 ? 0 : current,
            [entryEdited](moxel::Node& n, int c, const moxel::Category& category) {
                entryEdited(n, c, category);
            });
    };
    const std::initializer_list<int> pickerTags = {406, 407, 408, 409, 419, 423, 424, 427};
    switch (node.kind) {
        case kUser:
            if (among(tag, {46, 405}))
                text();
            if (tag == 98)
                toggle();
            return;
        case kFilterSet:
        case kCategory:
            if (among(tag, {9, 405}))
                text();
            if (tag == 98)
                toggle();
            return;
        case kCurrency:
            if (among(tag, {9, 4001, 4006}))
                text();
            return;
        case kLoan: {
            auto loan = std::dynamic_pointer_cast<moxel::Loan>(node.entry);
            if (among(tag, {9, 405}))
                text();
            if (tag == 98)
                toggle();
            if (among(tag, {400, 417}))
                dateTime(numberOf(node, tag), false);
            if (among(tag, {403, 33014}) && loan) {
                // When isBorrowed is set the editor shows the amount with its sign turned, and
                // OnAmountEdited turns it back: a cell of -500 is edited as 500, and a typed 600
                // is written as -600.
                invertedSign_ = loan->isBorrowed != 0;
                amount(invertedSign_ ? -numberOf(node, tag) : numberOf(node, tag));
            }
            if (among(tag, {406, 407, 419, 427}))
                picker();
            return;
        }
        case kTransaction: {
            auto t = transactionOf(node);
            // Tested again here, because a helper can be constructed without a call of CanEdit.
            if (!t || t->state.status == moxel::kStatusReconciled ||
                !transactionCellEditable(*t, tag))
                return;
            // The destination's amount counts when that account is set, otherwise the source's.
            // Tags 403 and 426 use it, and both are closed to transfers, so one side is enough.
            const bool toDestination = t->destinationAccountId != 0;
            const double mainAmount = toDestination ? t->destinationAmount : t->sourceAmount;
            if (among(tag, {9, 405, 16007, 16009}))
                text();
            if (tag == 98)
                toggle();
            if (tag == 400)
                dateTime(numberOf(node, tag), false);
            // Day 0 means that there is no alternative date, and the editor then starts at the
            // transaction's own date. Committing that same day stores 0 again.
            if (tag == 629)
                dateTime(t->alternativeDate().days == 0 ? moxel::DayTime::toDateTime(t->date)
                                                        : numberOf(node, tag),
                         false);
            if (tag == 429)
                dateTime(numberOf(node, tag), true);
            if (tag == 421)
                amount(t->sourceAmount);
            if (tag == 422)
                amount(t->destinationAmount);
            if (tag == 403)
                amount(mainAmount);
            if (tag == 425)
                amount(t->tax());
            // The amount without tax: a main amount of 120 with a tax of 20 opens as 100, and the
            // write adds the tax again.
            if (tag == 426)
                amount(mainAmount - t->tax());
            if (among(tag, {402, 404, 625}))
                amount(numberOf(node, tag));
            if (among(tag, pickerTags))
                picker();
            return;
        }
        case kSplit:
            if (among(tag, pickerTags))
                picker();
            if (among(tag, {9, 405, 16007, 16009}))
                text();
            if (tag == 400)
                dateTime(numberOf(node, tag), false);
            if (tag == 429)
                dateTime(numberOf(node, tag), true);
            return;
        default:
            return;
    }
}

// Uses find, so a missing cell is recorded as an empty optional and not created; Commit then
// erases the cell again.
TTreeViewHelper::SavedCell TTreeViewHelper::Save(const moxel::Node& row, int tag) const {
    SavedCell saved;
    if (auto it = row.textCells.find(tag); it != row.textCells.end())
        saved.text = it->second;
    if (auto it = row.numberCells.find(tag); it != row.numberCells.end())
        saved.number = it->second;
    return saved;
}

void TTreeViewHelper::Commit(moxel::Node& row, int tag, const SavedCell& before) {
    // ApplyEdit also fails for a closed document. That is no refusal, so there is no message and
    // the row stays as it is.
    if (ApplyEdit(row, tag) || document_.expired())
        return;
    // Refused: the row shows what is stored, and the user learns why.
    if (before.text)
        row.textCells[tag] = *before.text;
    else
        row.textCells.erase(tag);
    // Both halves are put back, because a write can create the one it does not edit: changeMember
    // reads the id, a text cell, even for the number column 429.
    if (before.number)
        row.numberCells[tag] = *before.number;
    else
        row.numberCells.erase(tag);
    tree_.viewport()->update();
    kit::MessageBox::show(
        &tree_, {kit::Icon::Error,
                 QString(),
                 Localization::TranslateId(
                     640, "The entry or its parent (account, category, etc) can't be modified!"),
                 QString(),
                 {kit::Ok},
                 kit::Ok});
}

void TTreeViewHelper::OnTextEdited(moxel::Node& node, int column, const QString& text) {
    const int tag = TagOf(column);
    const SavedCell before = Save(node, tag);
    node.textCells[tag].text = text.toStdString();
    Commit(node, tag, before);
}

void TTreeViewHelper::OnSwitchEdited(moxel::Node& node, int column, bool on) {
    if (document_.expired())
        return;
    const int tag = TagOf(column);
    const SavedCell before = Save(node, tag);
    // The write asks only whether a cell exists under the tag, so off must erase it; an empty cell
    // would still count as on.
    if (on)
        node.textCells[tag] = moxel::TextCell{0, 0, 0, "*"};
    else
        node.textCells.erase(tag);
    Commit(node, tag, before);
}

void TTreeViewHelper::OnAmountEdited(moxel::Node& node, int column, const QString&, double value) {
    const int tag = TagOf(column);
    const SavedCell before = Save(node, tag);
    // Turned back: the cell keeps the model's sign, so an unchanged commit stores what it read.
    node.numberCells[tag] = invertedSign_ ? -value : value;
    Commit(node, tag, before);
}

void TTreeViewHelper::OnDateTimeEdited(moxel::Node& node, int column, double dateTime) {
    const int tag = TagOf(column);
    const SavedCell before = Save(node, tag);
    node.numberCells[tag] = dateTime;
    Commit(node, tag, before);
}

void TTreeViewHelper::OnEntryEdited(moxel::Node& node, int column, int64_t id, int64_t icon,
                                    const std::string& name) {
    if (document_.expired())
        return;
    const int tag = TagOf(column);
    const SavedCell before = Save(node, tag);
    // The writes use only the id of this cell, not its icon or name.
    node.textCells[tag] = moxel::TextCell{moxel::TextCell::kEntry, id, icon, name};
    Commit(node, tag, before);
}
