/*
 * Adapts TFrameTransactions to the TOverviewRegister interface and fills two static hooks of
 * TFrameOverview, one that makes such a register and one that opens the transaction editor. Calls
 * from the page go straight down to the wrapped frame. Selection changes and ended edits travel
 * back up through the OnSelectionChanged and OnEditEnded callbacks, each of which may be unset.
 */
#include "ui/overview/OverviewRegister.h"

#include "kit/NodeTreeView.h"
#include "services/Document.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"

std::function<std::unique_ptr<TOverviewRegister>(QWidget*)> TFrameOverview::MakeRegister =
    [](QWidget* parent) { return std::make_unique<TOverviewRegisterFrame>(parent); };

std::function<void(QWidget*, const std::shared_ptr<TDocument>&)> TFrameOverview::AddTransaction =
    [](QWidget* owner, const std::shared_ptr<TDocument>& document) {
        // The editor is a local, destroyed as soon as the lambda ends, so OpenEditor must have
        // finished with it by the time it returns.
        TFormEditTransaction editor(owner);
        editor.OpenEditor(document, 0, false);
    };

TOverviewRegisterFrame::TOverviewRegisterFrame(QWidget* parent)
    : frame_(new TFrameTransactions(parent)) {
    // The callback is tested at each change, so the owner may set it after construction. The
    // lambda holds a plain this pointer: the adapter has to live as long as the frame can report
    // changes.
    frame_->OnSelectionChanged = [this](const std::vector<moxel::Node*>& rows, QString& totals) {
        if (OnSelectionChanged)
            OnSelectionChanged(rows, totals);
    };
    // With the frame as context object, Qt drops this connection when the frame is destroyed.
    QObject::connect(frame_->TreeView, &kit::NodeTreeView::editEnded, frame_, [this] {
        if (OnEditEnded)
            OnEditEnded();
    });
}

QWidget* TOverviewRegisterFrame::Widget() {
    return frame_;
}

void TOverviewRegisterFrame::AddColumns(const QString& section, const std::vector<int>& tags) {
    frame_->AddColumns(section, tags);
}

void TOverviewRegisterFrame::ApplyTexts() {
    frame_->ApplyTexts();
}

void TOverviewRegisterFrame::SetDocument(std::shared_ptr<TDocument> document) {
    frame_->SetDocument(std::move(document));
}

std::set<int> TOverviewRegisterFrame::GetVisibleColumnTags() const {
    return frame_->GetVisibleColumnTags();
}

std::optional<kit::NodeModel::Sorting> TOverviewRegisterFrame::RowSorting() const {
    return frame_->RowSorting();
}

void TOverviewRegisterFrame::SetNodeList(std::shared_ptr<moxel::Node> rows, int64_t currencyId) {
    frame_->SetNodeList(std::move(rows), currencyId);
}

void TOverviewRegisterFrame::Print() {
    frame_->Print();
}

void TOverviewRegisterFrame::DeleteSelected() {
    frame_->DeleteSelected();
}

void TOverviewRegisterFrame::ExportToCsv() {
    frame_->ExportToCsv();
}

bool TOverviewRegisterFrame::IsEditing() const {
    return frame_->TreeView->isEditing();
}
