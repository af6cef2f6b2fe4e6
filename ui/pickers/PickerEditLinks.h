#pragma once

// The in-place editors of list cells that choose an entry through a picker: an account, an
// entry of a category directory, or a description with suggestions of earlier ones. Each runs
// its picker in its own edit box; the picker lives as long as the link and goes before the
// box. A name typed into a cell that names no entry is asked about as a dialog's field is
// (TypedNames.h); going back to it keeps the cell open with the text. Main thread only.

#include <QString>
#include <functional>
#include <memory>

#include "accounts/Account.h"
#include "accounts/Category.h"
#include "kit/EditLink.h"

class TAccountSearchController;
class TCategorySearchController;
class TDocument;
class TTransactionSearchController;
namespace kit {
class ButtonedEdit;
}

class TAccountEditLink : public kit::EditLink {
  public:
    using Commit = std::function<void(moxel::Node&, int column, const moxel::Account&)>;
    TAccountEditLink(std::shared_ptr<TDocument> document, int64_t accountId, Commit onCommit);
    ~TAccountEditLink() override;

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    bool end() override;
    bool isModified() const override;
    void keyReleased(QKeyEvent& key) override;
    TAccountSearchController* Picker() const { return picker_.get(); }

    int64_t AccountId;

  private:
    std::shared_ptr<TDocument> document_;
    Commit onCommit_;
    std::unique_ptr<TAccountSearchController> picker_;
};

class TCategoryEditLink : public kit::EditLink {
  public:
    using Commit = std::function<void(moxel::Node&, int column, const moxel::Category&)>;
    TCategoryEditLink(std::shared_ptr<TDocument> document, int64_t kind, int64_t categoryId,
                      Commit onCommit);
    ~TCategoryEditLink() override;

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    bool end() override;
    bool isModified() const override;
    void keyReleased(QKeyEvent& key) override;
    TCategorySearchController* Picker() const { return picker_.get(); }

    // The directory and the starting entry; an owner may set them before prepare.
    int64_t Kind;
    int64_t CategoryId;

  private:
    std::shared_ptr<TDocument> document_;
    Commit onCommit_;
    std::unique_ptr<TCategorySearchController> picker_;
};

class TDescriptionEditLink : public kit::EditLink {
  public:
    using Commit =
        std::function<void(moxel::Node&, int column, const QString& text, int64_t categoryId)>;
    TDescriptionEditLink(std::shared_ptr<TDocument> document, QString text, Commit onCommit);
    ~TDescriptionEditLink() override;

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    bool end() override;
    bool isModified() const override;
    // A picked suggestion: its category becomes the choice and the edit ends at once.
    void SuggestionChosen(const std::shared_ptr<moxel::Node>& row);
    TTransactionSearchController* Picker() const { return picker_.get(); }

    // The kind of transactions whose descriptions are suggested (a row kind: expenses or
    // income); set before prepare.
    int32_t KindFilter = static_cast<int32_t>(moxel::RowKind::kExpensesGroup);

  private:
    std::shared_ptr<TDocument> document_;
    QString text_;
    int64_t categoryId_ = 0;
    Commit onCommit_;
    kit::ButtonedEdit* edit_ = nullptr;
    std::unique_ptr<TTransactionSearchController> picker_;
};
