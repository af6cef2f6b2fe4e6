#pragma once

// The rows of the translation editor as a two-column table: the English text, and the user's
// translation, which shows the shipped one faintly while the user has none. Only the second
// column can be edited; an edit goes to every row of the same id. Main thread only.

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <vector>

struct TranslationRow {
    uint32_t id = 0;
    QString baseText;     // English, empty when the English file lacks the id
    QString programText;  // the shipped translation into the current language
    QString userText;     // the user's translation, as typed
};

class TranslationModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Every row of the context, ascending id.
    void setRows(std::vector<TranslationRow> rows);
    const std::vector<TranslationRow>& rows() const { return rows_; }
    // Shows the rows whose texts contain `upperFilter` (already upper-cased; empty: all), sorted
    // stably by the English text (column 0) or the shipped translation (column 1), comparing
    // UTF-16 code units. Sorting by the shipped text keeps an edited row in its place.
    void show(const QString& upperFilter, int sortColumn, bool ascending);
    const TranslationRow& shownRow(int row) const {
        return rows_[shown_[static_cast<size_t>(row)]];
    }
    int shownCount() const { return static_cast<int>(shown_.size()); }

    void setHeadings(const QString& first, const QString& second);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<TranslationRow> rows_;
    std::vector<size_t> shown_;  // indexes into rows_, in display order
    QString headings_[2];
};
