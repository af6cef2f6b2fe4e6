#pragma once

// Description suggestions: while the user types a description, up to 20 earlier descriptions
// that fit (the description begins with the text, then a later word does, then the category's
// name contains it), each with its category, pop up under the edit; a pick puts the
// description into the edit and hands the row to the owner. Main thread only.

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>

#include "kit/SearchController.h"

class TDocument;

class TTransactionSearchController : public kit::SearchController {
  public:
    static constexpr int kLimit = 20;

    TTransactionSearchController(QLineEdit* edit, std::shared_ptr<TDocument> document,
                                 std::function<void(std::shared_ptr<moxel::Node>)> onPick);

    // The edit's change handler: loads first, then filters and shows the list.
    void FilterSuggestions();

    std::function<void(std::shared_ptr<moxel::Node>)> OnPick;
    // 0: every candidate; else only those of this kind (-3 expense, -2 income, -4 transfer).
    int32_t KindFilter = 0;
    // The font the suggestions are drawn with.
    QFont EditFont;
    bool Loaded() const { return tree() != nullptr; }
    const std::vector<std::shared_ptr<moxel::Node>>& Suggestions() const { return matches(); }
    kit::DrawnMenu& SuggestionMenu() { return listMenu(); }

  protected:
    void loaded(int mode) override;
    void picked(const std::shared_ptr<moxel::Node>& row) override;

  private:
    QPointer<QLineEdit> Edit;
    std::shared_ptr<TDocument> Document;
    bool quiet_ = false;
};
