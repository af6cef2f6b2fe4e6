#pragma once

// The overview page: the user's name and picture, the period's balance as a
// small chart with its start, end and change, the overall balance, loans and
// total, the currencies panel, and every transaction of the period the user may
// see, all in the currency chosen in the panel.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "kit/Chart.h"
#include "kit/NodeModel.h"
#include "ui/common/PageBuild.h"
#include "ui/common/ViewStamp.h"

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class TDocument;
class TFrameCurrencies;
class TViewRefresh;

namespace kit {
class ButtonedEdit;
}
namespace moxel {
class Node;
class User;
}  // namespace moxel

// What the page asks of the transaction register it embeds. The register's own window provides
// it (TFrameOverview::MakeRegister); the page knows no more of it than this.
class TOverviewRegister {
  public:
    virtual ~TOverviewRegister() = default;
    virtual QWidget* Widget() = 0;
    // Columns from the settings section, the host's extra column tags after the register's own.
    virtual void AddColumns(const QString& section, const std::vector<int>& tags) = 0;
    virtual void ApplyTexts() = 0;
    virtual void SetDocument(std::shared_ptr<TDocument> document) = 0;
    virtual std::set<int> GetVisibleColumnTags() const = 0;
    // The rows' order, for the worker that builds the next ones to put them in it; none keeps
    // the rows as built.
    virtual std::optional<kit::NodeModel::Sorting> RowSorting() const { return std::nullopt; }
    virtual void SetNodeList(std::shared_ptr<moxel::Node> rows, int64_t currencyId) = 0;
    virtual void Print() = 0;
    virtual void DeleteSelected() = 0;
    virtual void ExportToCsv() = 0;
    // Whether a cell is being edited in place: a rebuild waits.
    virtual bool IsEditing() const = 0;
    // Called by the register with the selected rows and its totals text.
    std::function<void(const std::vector<moxel::Node*>&, QString&)> OnSelectionChanged;
    // Called by the register when an edit in place ended.
    std::function<void()> OnEditEnded;
};

class TFrameOverview : public QWidget {
    Q_OBJECT

  public:
    // Makes the register the page embeds; unset, the page shows none.
    static std::function<std::unique_ptr<TOverviewRegister>(QWidget* parent)> MakeRegister;
    // Opens the transaction editor for a new transaction; unset, Add does nothing.
    static std::function<void(QWidget* owner, const std::shared_ptr<TDocument>&)> AddTransaction;

    explicit TFrameOverview(QWidget* owner);
    ~TFrameOverview() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void Print();
    // Rebuilds every list and figure in the currency (on a worker for a large book, the page busy
    // meanwhile).
    void SelectCurrency(int64_t currencyId);
    void RefreshPage();
    // Shows the rows as they were narrowed and totalled, with the balances.
    void ShowRows();
    void UpdateBalances();
    void OnDataChanged();
    void OnAppearanceChanged();

    void BtAddClick();
    void BtDeleteClick();
    void BtExportClick();
    void BtOverallBalanceClick();
    void EdSearchChange();
    void EdSearchRightButtonClick();
    void Splitter1Moved();

    // "+" before a positive difference; the positive colour also for zero.
    static QString DifferenceText(double difference, const QString& formatted);
    static bool DifferenceIsNegative(double difference) { return difference < 0; }

    int64_t CurrencyId() const { return currencyId; }
    double OverallBalance() const { return overallBalance; }
    double LoansBalance() const { return loansBalance; }
    const std::vector<kit::ChartPoint>& ChartPoints() const { return chartPoints_; }
    TOverviewRegister* Register() const { return registerFrame.get(); }
    TFrameCurrencies* Currencies() const { return currenciesFrame; }

    QWidget* LeftPanel;
    QWidget* ChartPanel;
    kit::Chart* Chart1;
    QLabel *LbStart, *LbEnd, *LbDiff;
    QLabel *LbBalance, *LbBalanceValue, *LbLoans, *LbLoansValue, *LbTotal, *LbTotalValue;
    QToolButton* BtView;
    QMenu* MenuView;
    QAction* BtOverallBalance;
    QAction* BtFutureTransactions;
    QLabel* LbAccount;
    QWidget* AccountImage;
    QWidget* CurrenciesPanel;
    QSplitter* Splitter1;
    QWidget* MainPanel;
    kit::ButtonedEdit* EdSearch;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QLabel* LbTotalSelected;
    QToolButton* BtTranslation;
    QToolButton* BtExport;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether the register shows its share column: the share texts are made only then.
    bool ShareTexts() const;
    std::shared_ptr<moxel::User> user() const;
    // Puts the period's start and end side by side, and each figure beside its caption, where
    // they fit the panel's width; below one another where they do not, so that every figure
    // shows whole.
    void arrangeFigures();
    void restorePanelWidth();
    // After a change from any source: the page builds again when what it shows moved on.
    void Refresh();
    std::vector<int64_t> Inputs() const;
    void onRegisterSelection(const std::vector<moxel::Node*>& rows, QString& totals);

    std::unique_ptr<TOverviewRegister> registerFrame;
    TFrameCurrencies* currenciesFrame = nullptr;
    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> rows;
    std::shared_ptr<moxel::Node> cashFlowRows;
    int64_t currencyId = 0;
    double loansBalance = 0;
    double overallBalance = 0;
    // The currency pairs the overall balance was converted with for want of a rate.
    QStringList unknownRates_;
    std::vector<kit::ChartPoint> chartPoints_;
    bool restoringWidth_ = false;
    QGridLayout* ends_ = nullptr;
    QGridLayout* figures_ = nullptr;
    // How the figures were last placed: -1 not yet, 0 side by side, 1 below one another.
    int endsStacked_ = -1;
    int figuresStacked_ = -1;
    TViewRefresh* refresh_;
    TViewStamp stamp_{{moxel::EntryType::kSyncSettings}};
    PageBuild build_{this};
};
