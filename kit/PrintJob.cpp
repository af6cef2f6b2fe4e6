#include "kit/PrintJob.h"

#include <QPrinter>
#include <QPrinterInfo>

#include "kit/MessageBox.h"

namespace kit {

namespace {

QString& nextOutputFile() {
    static QString file;
    return file;
}

// Qt's logical pixels per inch on screen, which the layouts are designed in.
constexpr double kScreenDpi = 96.0;

}  // namespace

void PrintJob::setNextOutputFile(const QString& pdf) {
    nextOutputFile() = pdf;
}

std::unique_ptr<PrintJob> PrintJob::toDefaultPrinter(QWidget* parent) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (QString file = std::exchange(nextOutputFile(), QString()); !file.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            MessageBox::show(parent, {Icon::Error, QString(), "There is no default printer.",
                                      QString(), {Ok}, Ok});
            return nullptr;
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    auto job = std::unique_ptr<PrintJob>(new PrintJob(std::move(printer)));
    if (!job->painter_.isActive()) {
        MessageBox::show(parent, {Icon::Error, QString(), "The printer could not be started.",
                                  QString(), {Ok}, Ok});
        return nullptr;
    }
    return job;
}

PrintJob::PrintJob(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {
    painter_.begin(printer_.get());
}

PrintJob::~PrintJob() {
    if (painter_.isActive())
        painter_.end();
}

double PrintJob::scale() const {
    return printer_->resolution() / kScreenDpi;
}

QRect PrintJob::page() const {
    return printer_->pageLayout().paintRectPixels(printer_->resolution());
}

void PrintJob::newPage() {
    printer_->newPage();
}

}  // namespace kit
