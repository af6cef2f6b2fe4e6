#pragma once

// The window "Currency exchange rates": the cross rates of every enabled currency on one date
// as a square table (the row's currency in the column's currency), each off-diagonal cell
// editable in place, and the quotes of the picked date downloaded from the cloud. While open it
// alone hears notification 1.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class QDateEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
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

class TFormExchangeRates : public QDialog {
    Q_OBJECT

  public:
    // Column tags: the name column, then one per currency from kFirstCurrencyTag on.
    static constexpr int kNameTag = 9;
    static constexpr int kFirstCurrencyTag = 1 << 20;

    explicit TFormExchangeRates(QWidget* owner);
    ~TFormExchangeRates() override;

    void Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    // Rows and columns from the enabled currencies.
    void Reload();
    // The cells again for the date now picked (no rows or columns rebuilt).
    void RefreshRows();
    void BtDownloadClick();
    void OnQuotesDownloaded(MoxelCloud::TDownloadQuotesThread& answer);
    void OnRateEdited(moxel::Node& row, int column, double value);

    // The decimals a rate is shown with: the larger of the two currencies' below 1, else the
    // smaller.
    static int RateDecimals(double rate, int fromDecimals, int toDecimals);
    // The text of a cell as drawn; empty on the diagonal and outside the table.
    QString CellText(const moxel::Node& row, int column) const;
    int32_t PickedDay() const;
    bool IsDownloading() const { return downloading_; }

    kit::NodeTreeView* TreeView = nullptr;
    QDateEdit* EdDate;
    QToolButton* BtDownload;
    QToolButton* BtTranslation;
    QPushButton* BtCancel;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void makeTree();
    // The currency row of a currency column; null for the name column and outside the table.
    const moxel::Node* columnCurrency(int column) const;
    void columnResized(int logical, int newSize);
    int TableWidth() const;
    int ScreenRoom() const;
    void GrowToTable();

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    std::vector<const moxel::Node*> columns_;  // the currency of column k at k - 1
    QVBoxLayout* layout_ = nullptr;
    bool rebuilding_ = false;
    bool userWidth_ = false;  // a width the user chose at an earlier opening
    int shownColumns_ = 0;    // the columns the window was last sized for
    int fittedWidth_ = 0;     // the width the window last took for its table
    bool downloading_ = false;
};
