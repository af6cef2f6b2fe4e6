/*
 * Keeps all rows in rows_ and a list of indexes, shown_, that filters and sorts them without
 * moving them. setRows empties that list, so the table stays blank until show fills it; data and
 * setData then reach a row through shownRow. An edit writes into rows_ but leaves shown_ alone, so
 * the edited row keeps its place and stays visible until the next show.
 */
#include "ui/translation/TranslationModel.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "kit/Color.h"
#include "kit/Theme.h"

void TranslationModel::setRows(std::vector<TranslationRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // The old indexes would point into the replaced rows, perhaps past their end.
    shown_.clear();
    endResetModel();
}

void TranslationModel::show(const QString& upperFilter, int sortColumn, bool ascending) {
    beginResetModel();
    shown_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TranslationRow& row = rows_[i];
        if (upperFilter.isEmpty() || row.baseText.toUpper().contains(upperFilter) ||
            row.programText.toUpper().contains(upperFilter) ||
            row.userText.toUpper().contains(upperFilter))
            shown_.push_back(i);
    }
    // The return type is spelled out so that the comparisons work on references; a deduced type
    // would copy a string each time.
    const auto key = [this, sortColumn](size_t i) -> const QString& {
        return sortColumn == 0 ? rows_[i].baseText : rows_[i].programText;
    };
    // QString's operator< compares UTF-16 code units, with no locale.
    std::stable_sort(shown_.begin(), shown_.end(), [&](size_t a, size_t b) {
        // Descending swaps the operands instead of negating the result: equal keys then still
        // compare as not less, which stable_sort requires, and keep their order from rows_.
        return ascending ? key(a) < key(b) : key(b) < key(a);
    });
    endResetModel();
}

void TranslationModel::setHeadings(const QString& first, const QString& second) {
    headings_[0] = first;
    headings_[1] = second;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

int TranslationModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount();
}

int TranslationModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TranslationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shownCount())
        return {};
    const TranslationRow& row = shownRow(index.row());
    if (index.column() == 0)
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(row.baseText)
                                                                  : QVariant();
    switch (role) {
        case Qt::DisplayRole:
            // The shipped translation stands in, faintly, for a missing one of the user's.
            return row.userText.isEmpty() ? row.programText : row.userText;
        // The editor starts from the user's own text alone, so an untranslated cell opens empty
        // instead of offering the shipped text as the user's.
        case Qt::EditRole:
            return row.userText;
        case Qt::ForegroundRole:
            if (row.userText.isEmpty())
                return kit::toQColor(Utils::FaintTextColor(), QApplication::palette());
            return {};
        default:
            return {};
    }
}

bool TranslationModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole)
        return false;
    const uint32_t id = shownRow(index.row()).id;
    const QString text = value.toString();
    // Goes over rows_, not shown_, so rows of the same id that the filter hides get the text too.
    for (TranslationRow& row : rows_)
        if (row.id == id)
            row.userText = text;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TranslationModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TranslationModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1)
        return QAbstractTableModel::headerData(section, orientation, role);
    return headings_[section];
}
