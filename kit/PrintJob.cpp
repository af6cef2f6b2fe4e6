#include "kit/PrintJob.h"

#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"

namespace kit {

namespace {
QString& nextOutputFile() {
    static QString file;
    return file;
}
constexpr double kScreenDpi = 96.0;
}  // namespace

void PrintJob::setNextOutputFile(const QString& pdf) {
    nextOutputFile() = pdf;
}

namespace {
QString& chosenPrinter() {
    static QString name;
    return name;
}
}  // namespace

bool PrintJob::choosePrinter(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    if (!chosenPrinter().isEmpty())
        printer.setPrinterName(chosenPrinter());
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (runModal(dialog) != QDialog::Accepted)
        return false;
    chosenPrinter() = printer.printerName();
    return true;
}

std::unique_ptr<PrintJob> PrintJob::toDefaultPrinter(QWidget* parent,
                                                     const QString& noPrinterText) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const bool chosen =
        !chosenPrinter().isEmpty() && !QPrinterInfo::printerInfo(chosenPrinter()).isNull();
    if (!nextOutputFile().isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(std::exchange(nextOutputFile(), QString()));
    } else if (chosen) {
        printer->setPrinterName(chosenPrinter());
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        if (!noPrinterText.isEmpty())
            MessageBox::show(parent, {Icon::Error, QString(), noPrinterText, QString(), {Ok}, Ok});
        return nullptr;
    }
    std::unique_ptr<PrintJob> job(new PrintJob(std::move(printer)));
    if (!job->ok())
        return nullptr;
    return job;
}

PrintJob::PrintJob(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {
    if (!painter_.begin(printer_.get()))
        return;
    scale_ = printer_->resolution() / kScreenDpi;
    painter_.scale(scale_, scale_);
}

PrintJob::~PrintJob() {
    if (painter_.isActive())
        painter_.end();
}

QRect PrintJob::page() const {
    const QRect r = printer_->pageLayout().paintRectPixels(printer_->resolution());
    return QRect(0, 0, int(r.width() / scale_), int(r.height() / scale_));
}

void PrintJob::newPage() {
    printer_->newPage();
}

void printTree(NodeTreeView& view, PrintJob& job) {
    QPainter& p = job.painter();
    const QRect page = job.page();
    const QHeaderView* header = view.header();
    const ColumnSet& columns = view.columns();
    const int rowHeight =
        view.defaultRowHeight() > 0 ? view.defaultRowHeight() : view.fontMetrics().height() + 6;
    const int indent = view.indentation();

    struct Column {
        int logical, x, width;
    };
    std::vector<Column> shown;
    int x = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        shown.push_back({logical, x, header->sectionSize(logical)});
        x += header->sectionSize(logical);
    }
    p.setFont(view.font());
    p.setPen(view.palette().color(QPalette::Text));
    int y = 0;
    auto drawHeader = [&] {
        for (const Column& c : shown) {
            const QRect cell(c.x, y, c.width, rowHeight);
            p.drawText(cell.adjusted(3, 0, -3, 0),
                       int(columns.at(c.logical).align) | Qt::AlignVCenter,
                       columns.at(c.logical).caption);
        }
        y += rowHeight;
        p.drawLine(0, y - 1, x, y - 1);
    };
    drawHeader();

    const NodeModel& model = view.nodes();
    std::vector<std::pair<QModelIndex, int>> pending;  // index, depth
    for (int i = model.rowCount() - 1; i >= 0; --i) pending.emplace_back(model.index(i, 0), 0);
    const int mainColumn = view.treePosition();
    while (!pending.empty()) {
        auto [index, depth] = pending.back();
        pending.pop_back();
        moxel::Node* row = model.row(index);
        if (!row)
            continue;
        if (y + rowHeight > page.height()) {
            job.newPage();
            y = 0;
            drawHeader();
        }
        for (const Column& c : shown) {
            QRect cell(c.x, y, c.width, rowHeight);
            QRect text = cell.adjusted(3, 0, -3, 0);
            if (c.logical == mainColumn)
                text.setLeft(text.left() + depth * indent);
            const int tag = columns.tagOf(c.logical);
            p.save();
            p.setClipRect(cell);
            if (view.hooks().paintCell) {
                CellPaint paint{p, *row, tag, columns.at(c.logical).align, cell, text, false};
                view.hooks().paintCell(paint);
            } else {
                p.drawText(text, int(columns.at(c.logical).align) | Qt::AlignVCenter,
                           model.index(index.row(), c.logical, index.parent()).data().toString());
            }
            p.restore();
        }
        y += rowHeight;
        if (view.isExpanded(index))
            for (int i = model.rowCount(index) - 1; i >= 0; --i)
                pending.emplace_back(model.index(i, 0, index), depth + 1);
    }
}

}  // namespace kit
