#pragma once

// Writes the transactions of a period to a CSV or text file: formats, delimiter, encoding,
// filter chips and the columns with their order. Ticks and the order are kept the moment they
// change; the formats on OK. Only accounts the user may see are exported.

#include <QDialog>
#include <memory>
#include <vector>

#include "base/FilterItem.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class TDocument;
class TFilterSearchController;
class TFrameTimeInterval;
namespace kit {
class ButtonedEdit;
}

struct CsvExportColumn {
    int32_t id;
    int32_t order;
};

class TFormCSVExport : public QDialog {
    Q_OBJECT

  public:
    explicit TFormCSVExport(QWidget* owner);
    ~TFormCSVExport() override;

    // kind 0 CSV (always ";"), 1 text, 2 the same as 1 under an html caption. 1 when written.
    int Execute(std::shared_ptr<TDocument> document, const QString& path, int kind);
    void ApplyTexts();
    void CBDateFormatChange();
    void CBTimeFormatChange();
    // After the user moved a row of the column list: order numbers 0, 2, 4 ... stored at once.
    void VTColumnsDragDrop();
    // The ticked column ids in list order.
    std::vector<int32_t> CheckedColumns() const;
    // The conditions and currency of the export: with no account chip (excluded ones do not
    // count), every account the user may see is added.
    moxel::FilterList ExportFilters(int64_t& currency) const;

    // The ids in their default order: the 31 of the file's columns, then the currency column.
    static const std::vector<int32_t>& CsvExportColumnIds();

    TFrameTimeInterval* FrameTimeInterval1;
    QComboBox *CBDateFormat, *CBTimeFormat, *CBDecimalSeparator, *CBDelimiter, *CBEncoding;
    QLabel *LbInterval, *LbDateFormat, *LbDateFormatExample, *LbTimeFormat, *LbTimeFormatExample,
        *LbDecimalSeparator, *LbDelimiter, *LbEncoding, *LbFilters, *LbColumns;
    kit::ButtonedEdit* EdFilter;
    QWidget* FiltersPanel;
    QMenu* FiltersMenu;
    QListWidget* VTColumns;
    QPushButton *BtOk, *BtCancel;
    QToolButton* BtTranslation;
    std::unique_ptr<TFilterSearchController> Filters;
    std::vector<CsvExportColumn> Columns;

  private:
    QString caption(int32_t id) const;
    void fillColumns();
    bool write(const QString& path, int kind);
    std::shared_ptr<TDocument> document_;
};
