/*
 * Declares the adapter through which the overview page drives a transactions frame without naming
 * the frame's own type, which is only forward declared here.
 */
#pragma once

// The transaction register as the overview page embeds it.

#include <memory>

#include "ui/overview/OverviewFrame.h"

class TFrameTransactions;

// Not a widget itself: Widget() hands out the frame to be laid out, and destroying the adapter
// leaves the frame to its parent.
class TOverviewRegisterFrame : public TOverviewRegister {
  public:
    explicit TOverviewRegisterFrame(QWidget* parent);
    QWidget* Widget() override;
    void AddColumns(const QString& section, const std::vector<int>& tags) override;
    void ApplyTexts() override;
    void SetDocument(std::shared_ptr<TDocument> document) override;
    std::set<int> GetVisibleColumnTags() const override;
    std::optional<kit::NodeModel::Sorting> RowSorting() const override;
    void SetNodeList(std::shared_ptr<moxel::Node> rows, int64_t currencyId) override;
    void Print() override;
    void DeleteSelected() override;
    void ExportToCsv() override;
    bool IsEditing() const override;

  private:
    TFrameTransactions* frame_;  // owned by its parent widget
};
