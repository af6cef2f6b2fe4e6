#pragma once

// The filter bar: an edit box that finds categories (of every directory), accounts and saved
// filter sets by typing, menus of each directory, of the accounts and of the saved sets, and a
// row of chips, one per condition or saved set, whose order is the order of the conditions.
// The candidates are loaded on a worker thread and kept until the categories or the saved sets
// change. Main thread only.

#include <QPointer>
#include <functional>
#include <memory>

#include "base/FilterItem.h"
#include "kit/ButtonedEdit.h"
#include "kit/FlowLayout.h"
#include "kit/SearchController.h"

class TDocument;
class TFrameTag;

class TFilterSearchController : public kit::SearchController {
  public:
    // Modes of a load: what the hand-back does. Any other value opens that directory's menu.
    static constexpr int kModeTypeAhead = 0;
    static constexpr int kModeAccounts = 1;
    static constexpr int kModeFiltersSets = 2;

    TFilterSearchController(kit::ButtonedEdit* edit, QWidget* container,
                            std::shared_ptr<TDocument> document,
                            std::function<void()> onFiltersChanged, bool showAccounts,
                            bool showFiltersSets);
    ~TFilterSearchController() override;

    void AddFilter(int64_t value, int32_t kind, uint32_t flags, const QString& caption,
                   int64_t iconId, int64_t iconValue);
    void AddFiltersSet(const std::shared_ptr<moxel::Node>& row);
    moxel::FilterList GetFilters() const;
    void Clear();
    void ShowMenu(int64_t directoryKind);
    void ShowAccountsMenu();
    void ShowFiltersSetsMenu();

    // Called after every change of the chips; public so that a host can clear it before it
    // clears a bar it replaces.
    std::function<void()> OnFiltersChanged;
    const bool ShowAccounts;
    const bool ShowFiltersSets;

    kit::DrawnMenu& DirectoryMenu() { return treeMenu(); }
    kit::DrawnMenu& AccountsMenu() { return *accountsMenu_; }
    kit::DrawnMenu& FiltersSetsMenu() { return *filtersSetsMenu_; }
    kit::DrawnMenu& ListMenu() { return listMenu(); }
    QList<TFrameTag*> Chips() const;

    // What one load produced, with the change counters read under the same lock, before the
    // trees: a change made while the load runs leaves the stored trees stale.
    struct Trees {
        std::shared_ptr<moxel::Node> categories, accounts, filtersSets;
        int32_t categoriesStamp = 0, filtersSetsStamp = 0;
    };

  protected:
    void loaded(int mode) override;
    void picked(const std::shared_ptr<moxel::Node>& row) override;

  private:
    void OnEditChange();
    bool CategoriesCurrent() const;
    // The directory kind the category's row files under (0 when none).
    int64_t DirectoryOf(const moxel::Node& row) const;
    bool FiltersSetsCurrent() const;
    void OnNoneClick(int64_t kind);
    void OnChipDeleted(TFrameTag* chip);
    void OnChipChanged(TFrameTag* chip);
    TFrameTag* NewChip();
    void Changed();
    void DrawItem(QPainter& painter, const QAction& item, QRect rect, bool selected) const;
    QSize MeasureItem(const QAction& item) const;

    std::shared_ptr<TDocument> Document;
    QPointer<kit::ButtonedEdit> Edit;
    QPointer<QWidget> Container;
    kit::FlowLayout* Flow;
    QPointer<kit::DrawnMenu> accountsMenu_;
    QPointer<kit::DrawnMenu> filtersSetsMenu_;
    Trees trees_;
    bool loadedOnce_ = false;
};
