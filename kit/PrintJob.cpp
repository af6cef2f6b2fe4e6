/*
 * Records pages as pictures and plays them back to a printer at the end. toDefaultPrinter picks
 * the target and makes the job, the caller draws through the job's painter and calls newPage
 * between pages, and finish, called directly or by the destructor, works out which pages go out
 * and in what order. Nothing is drawn on the printer before that, so page range and copies apply
 * to recorded pages. The next output file, the texts and the dialog's printer are static, shared
 * between jobs. printTree draws a list into such a job.
 */
#include "kit/PrintJob.h"

#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"

namespace kit {

namespace {

QString& nextOutputFile() {
    static QString file;
    return file;
}

PrintJob::Texts& texts() {
    static PrintJob::Texts shown{QStringLiteral("No printer is installed."),
                                 QStringLiteral("Can't print to %1.")};
    return shown;
}

// The printer of the printer dialog: what it chose last serves every job after it.
std::unique_ptr<QPrinter>& dialogPrinter() {
    static std::unique_ptr<QPrinter> printer;
    return printer;
}
// Kept apart from the printer, which exists from the first time the dialog opens, even if that was
// cancelled.
bool& chosen() {
    static bool accepted = false;
    return accepted;
}

// The recorded pages are in screen pixels: the printer takes them at that resolution. Its
// output stays sharp (text and lines go out as such), and fonts keep their size.
void speakScreenPixels(QPrinter& printer) {
    printer.setResolution(QPicture().logicalDpiY());
}

// A PDF job is named by its file, since that is its target.
QString targetName(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                         : printer.printerName();
}

}  // namespace

void PrintJob::setTexts(Texts shown) {
    texts() = std::move(shown);
}

void PrintJob::setNextOutputFile(const QString& pdf) {
    nextOutputFile() = pdf;
}

// Cancelling returns false and leaves chosen() alone, so an earlier accepted choice still counts.
bool PrintJob::choosePrinter(QWidget* parent) {
    if (!dialogPrinter())
        dialogPrinter() = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(dialogPrinter().get(), parent);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (runModal(dialog) != QDialog::Accepted)
        return false;
    chosen() = true;
    return true;
}

// Tries three targets in turn: the file set for the next job, the printer accepted in the dialog,
// the system's default. With none of them it shows a message and returns null, which callers must
// expect.
std::unique_ptr<PrintJob> PrintJob::toDefaultPrinter(QWidget* parent) {
    if (!nextOutputFile().isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        // The exchange clears the path, so it serves one job and the next goes to a printer again.
        printer->setOutputFileName(std::exchange(nextOutputFile(), QString()));
        // Taken before the call: its arguments have no fixed order, and once the pointer is moved
        // from, get() would give null.
        QPrinter* target = printer.get();
        return std::unique_ptr<PrintJob>(new PrintJob(parent, target, std::move(printer)));
    }
    if (chosen())
        return std::unique_ptr<PrintJob>(new PrintJob(parent, dialogPrinter().get(), nullptr));
    if (QPrinterInfo::defaultPrinter().isNull()) {
        MessageBox::show(parent, {Icon::Error, QString(), texts().noPrinter, QString(), {Ok}, Ok});
        return nullptr;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter* target = printer.get();
    return std::unique_ptr<PrintJob>(new PrintJob(parent, target, std::move(printer)));
}

// `owned` is null when the printer belongs to dialogPrinter(); printer_ is the pointer to use in
// both cases.
PrintJob::PrintJob(QWidget* parent, QPrinter* printer, std::unique_ptr<QPrinter> owned)
    : parent_(parent), owned_(std::move(owned)), printer_(printer) {
    speakScreenPixels(*printer_);
    beginPage();
}

// A job dropped without finish() still prints here; after finish() this does nothing.
PrintJob::~PrintJob() {
    finish();
}

// Moved to the origin, because a painter on the printer starts at the corner of the printable
// area, not of the sheet.
QRect PrintJob::page() const {
    const QRect r = printer_->pageLayout().paintRectPixels(printer_->resolution());
    return QRect(0, 0, r.width(), r.height());
}

void PrintJob::beginPage() {
    current_ = QPicture();
    painter_.begin(&current_);
}

void PrintJob::endPage() {
    if (!painter_.isActive())
        return;
    // The picture is complete only once its painter has ended, so it is stored after that.
    painter_.end();
    pages_.push_back(current_);
}

// printTree relies on this: its scale, font and pen are set once and must hold on later pages.
// Clipping and saved states are not carried, so call it outside any save() and restore() pair.
void PrintJob::newPage() {
    // What the painter was set to carries over: a fresh page starts with a fresh painter.
    const QFont font = painter_.font();
    const QPen pen = painter_.pen();
    const QBrush brush = painter_.brush();
    const QBrush background = painter_.background();
    const Qt::BGMode backgroundMode = painter_.backgroundMode();
    const QPainter::RenderHints hints = painter_.renderHints();
    const QTransform transform = painter_.worldTransform();
    const qreal opacity = painter_.opacity();
    endPage();
    beginPage();
    painter_.setFont(font);
    painter_.setPen(pen);
    painter_.setBrush(brush);
    painter_.setBackground(background);
    painter_.setBackgroundMode(backgroundMode);
    painter_.setRenderHints(hints);
    painter_.setWorldTransform(transform);
    painter_.setOpacity(opacity);
}

bool PrintJob::finish() {
    if (finished_)
        return true;
    finished_ = true;
    // The open page counts even if nothing was drawn on it, so there is at least one page.
    endPage();
    // The pages the dialog chose, counted from 1.
    const int count = static_cast<int>(pages_.size());
    int first = 1;
    int last = count;
    // With 5 pages recorded, a range of 2 to 9 prints 2 to 5. A range starting at 7 leaves first
    // above last, so the order stays empty and finish returns true without opening the printer.
    if (printer_->printRange() == QPrinter::PageRange && printer_->fromPage() > 0) {
        first = printer_->fromPage();
        last = std::min(count, printer_->toPage() > 0 ? printer_->toPage() : count);
    }
    // A printer that cannot make copies itself gets each page as often as asked.
    const int copies = printer_->supportsMultipleCopies() ? 1 : std::max(1, printer_->copyCount());
    // Indexes into pages_, from 0. Two copies of three pages give 0 1 2 0 1 2 when collated and 0
    // 0 1 1 2 2 when not.
    std::vector<int> order;
    if (printer_->collateCopies() || copies == 1) {
        for (int copy = 0; copy < copies; ++copy)
            for (int p = first; p <= last; ++p) order.push_back(p - 1);
    } else {
        for (int p = first; p <= last; ++p) order.insert(order.end(), copies, p - 1);
    }
    if (order.empty())
        return true;
    QPainter out;
    if (!out.begin(printer_)) {
        MessageBox::show(parent_, {Icon::Error, QString(),
                                   texts().cannotPrint.arg(targetName(*printer_)), QString(),
                                   {Ok}, Ok});
        return false;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        // begin() has already opened the first sheet; a break before it would put out a blank one.
        if (i > 0)
            printer_->newPage();
        out.drawPicture(0, 0, pages_[static_cast<size_t>(order[i])]);
    }
    return out.end();
}

void printTree(NodeTreeView& view, PrintJob& job) {
    const AppSettings::PaperColours paper(&view);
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
    // Walks the columns in the order shown on screen, so moved columns print where the user put
    // them. x ends as the total width.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        shown.push_back({logical, x, header->sectionSize(logical)});
        x += header->sectionSize(logical);
    }
    // A list wider than the page is printed smaller, so that every column is on it.
    int pageHeight = page.height();
    if (x > page.width()) {
        // Columns of 1400 on a page of 700 by 1000 give a scale of 0.5. All drawing below stays in
        // unscaled units, so the page then holds a height of 2000.
        const qreal scale = qreal(page.width()) / x;
        p.scale(scale, scale);
        pageHeight = static_cast<int>(page.height() / scale);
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
    // A stack, filled last row first so that rows come off in list order. An open row's children
    // are pushed on top of its later siblings and so print right after it.
    std::vector<std::pair<QModelIndex, int>> pending;  // index, depth
    for (int i = model.rowCount() - 1; i >= 0; --i) pending.emplace_back(model.index(i, 0), 0);
    const int mainColumn = view.treePosition();
    while (!pending.empty()) {
        // Copied, not referenced: pop_back destroys the element.
        auto [index, depth] = pending.back();
        pending.pop_back();
        moxel::Node* row = model.row(index);
        if (!row)
            continue;
        // Breaks before a row that would not fit whole, and repeats the captions at the top of the
        // new page.
        if (y + rowHeight > pageHeight) {
            job.newPage();
            y = 0;
            drawHeader();
        }
        for (const Column& c : shown) {
            QRect cell(c.x, y, c.width, rowHeight);
            QRect text = cell.adjusted(3, 0, -3, 0);
            // Only the tree's column is indented: at depth 2 with an indentation of 20 its text
            // starts 43 from the cell's left edge, 3 of them margin.
            if (c.logical == mainColumn)
                text.setLeft(text.left() + depth * indent);
            const int tag = columns.tagOf(c.logical);
            // Keeps the clip, and whatever paintCell sets on the painter, from reaching the next
            // cell or a new page.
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
        // Rows under a closed parent are never pushed, so the print shows what is open in the
        // view.
        if (view.isExpanded(index))
            for (int i = model.rowCount(index) - 1; i >= 0; --i)
                pending.emplace_back(model.index(i, 0, index), depth + 1);
    }
}

}  // namespace kit
