#pragma once

// The currencies panel of the overview page: the enabled currencies by name, each with today's
// rate in the user's default currency (the default itself with the house mark). Makes one the
// default, disables one, takes a rate typed in place, opens the editor and the currency list,
// and downloads today's quotes. Tells its owner which currency is chosen.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QToolButton;
class TDocument;

namespace kit {
class NodeTreeView;
}
namespace moxel {
class Node;
}
namespace MoxelCloud {
class TDownloadQuotesThread;
}

class TFrameCurrencies : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameCurrencies(QWidget* owner);
    ~TFrameCurrencies() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    // Refills the list, then tells the owner the chosen currency.
    void Reload();
    void UpdateButtons();
    bool IsEditing() const;
    // What a row shows at its right: today's rate in the default currency; empty for the
    // default itself, which shows the house mark.
    QString RateText(const moxel::Node& row) const;
    // Whether a quote download is under way (a second click is ignored meanwhile).
    bool IsDownloading() const { return downloading_; }

    // The chosen currency: the focused row's, or the user's default when none is focused.
    std::function<void(int64_t currencyId)> OnCurrencySelected;

    void BtAddClick();
    void BtSetDefaultClick();
    void BtDisableClick();
    void BtUpdateClick();
    void TreeViewDblClick();
    void OnQuotesDownloaded(MoxelCloud::TDownloadQuotesThread& answer);
    // A rate typed in place for the row's currency against the default currency, today.
    void OnRateEdited(moxel::Node& row, double value);

    kit::NodeTreeView* TreeView;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtUpdate;
    QMenu* MenuCurrencies;
    QAction* BtSetDefault;
    QAction* BtDisable;

  private:
    moxel::Node* focusedCurrency() const;
    void currencyChosen();

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    int64_t focusedId_ = 0;
    bool downloading_ = false;
};
