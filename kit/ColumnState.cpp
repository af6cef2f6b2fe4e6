#include "kit/ColumnState.h"

#include <QHeaderView>
#include <algorithm>
#include <numeric>

#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"

namespace kit {

namespace {
QString key(const char* prefix, int tag) {
    return QLatin1String(prefix) + QString::number(tag);
}
}  // namespace

void ColumnState::restore(IniFile& ini, const QString& section, Defaults defaults) {
    ini_ = &ini;
    section_ = section;
    restoring_ = true;
    ColumnSet& columns = view_.columns();
    QHeaderView* header = view_.header();
    const int count = columns.count();

    // Visibility first: the last visible column stays whatever the file says.
    int shown = 0;
    for (int logical = 0; logical < count; ++logical) {
        const int tag = columns.tagOf(logical);
        const bool visible = ini.readInt(section, key("ColumnVisible_", tag),
                                         columns.at(logical).visible ? 1 : 0) != 0;
        columns.columns_[logical].visible = visible;
        shown += visible;
    }
    if (shown == 0 && count > 0)
        columns.columns_[0].visible = true;
    for (int logical = 0; logical < count; ++logical)
        header->setSectionHidden(logical, !columns.at(logical).visible);

    // Stored positions are ranked, not trusted: they may repeat, skip or run past the end.
    std::vector<int> stored(count), order(count);
    for (int logical = 0; logical < count; ++logical)
        stored[logical] =
            ini.readInt(section, key("ColumnsOrder_", columns.tagOf(logical)), logical);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return stored[a] < stored[b]; });
    for (int visual = 0; visual < count; ++visual)
        header->moveSection(header->visualIndex(order[visual]), visual);

    sized_.clear();
    for (int logical = 0; logical < count; ++logical) {
        const int tag = columns.tagOf(logical);
        const int def = logical == 0 ? defaults.firstWidth : defaults.otherWidth;
        const int stored = ini.readInt(section, key("ColumnWidth_", tag), 0);
        if (stored > 0)
            sized_.insert(tag);
        const int width = stored > 0 ? stored : def;
        header->resizeSection(logical, std::max({width, columns.at(logical).minWidth, 1}));
    }

    int sortTag = ini.readInt(section, QStringLiteral("SortColumn"), defaults.sortTag);
    if (columns.logicalOf(sortTag) < 0)
        sortTag = defaults.sortTag;
    const moxel::SortOrder direction =
        ini.readInt(section, QStringLiteral("SortAscending"), defaults.ascending ? 1 : 0) != 0
            ? moxel::SortOrder::kAscending
            : moxel::SortOrder::kDescending;
    view_.resetMainColumn();
    view_.setSortColumn(sortTag, direction);
    restoring_ = false;
}

void ColumnState::whileFitting(const std::function<void()>& fit) {
    const bool was = fitting_;
    fitting_ = true;
    fit();
    fitting_ = was;
}

void ColumnState::widthChanged(int logical, int width) {
    if (restoring_ || fitting_ || width <= 0)
        return;  // 0: the section was hidden
    const int tag = view_.columns().tagOf(logical);
    sized_.insert(tag);
    if (writing())
        ini_->writeInt(section_, key("ColumnWidth_", tag), width);
}

void ColumnState::fitToContents() {
    // Wide enough for a long amount with its currency; a wider cell is cut as before.
    constexpr int kWidest = 400;
    QHeaderView* header = view_.header();
    const ColumnSet& columns = view_.columns();
    // Frames that draw their own cells pad the text a little more than the style measures.
    const int slack = view_.fontMetrics().averageCharWidth() * 2;
    fitting_ = true;
    // Qt measures up to a thousand rows unless told to keep to those on screen.
    const int precision = header->resizeContentsPrecision();
    header->setResizeContentsPrecision(0);
    for (int logical = 0; logical < columns.count(); ++logical) {
        if (header->visualIndex(logical) == 0 || header->isSectionHidden(logical) ||
            sized_.count(columns.tagOf(logical)))
            continue;
        // Only the rows on screen are measured, so this costs the same on any book.
        const int wanted = std::min(
            kWidest,
            std::max(view_.sizeHintForColumn(logical) + slack, header->sectionSizeHint(logical)));
        if (wanted > header->sectionSize(logical))
            header->resizeSection(logical, wanted);
    }
    header->setResizeContentsPrecision(precision);
    fitting_ = false;
}

void ColumnState::orderChanged() {
    if (!writing())
        return;
    const ColumnSet& columns = view_.columns();
    for (int logical = 0; logical < columns.count(); ++logical)
        ini_->writeInt(section_, key("ColumnsOrder_", columns.tagOf(logical)),
                       view_.header()->visualIndex(logical));
}

void ColumnState::visibilityChanged(int logical, bool visible) {
    if (!writing())
        return;
    ini_->writeInt(section_, key("ColumnVisible_", view_.columns().tagOf(logical)),
                   visible ? 1 : 0);
}

void ColumnState::sortChanged(int tag, moxel::SortOrder order) {
    if (!writing())
        return;
    ini_->writeInt(section_, QStringLiteral("SortColumn"), tag);
    ini_->writeInt(section_, QStringLiteral("SortAscending"),
                   order == moxel::SortOrder::kAscending ? 1 : 0);
}

}  // namespace kit
