#pragma once

// A print job on the chosen or the default printer, or into a PDF file named beforehand (tests, the gallery).
// The painter works in screen pixels: scale() is the printer's dots per screen pixel, already
// applied to the painter.

#include <QPainter>
#include <QString>
#include <memory>

class QPrinter;
class QWidget;

namespace kit {

class NodeTreeView;

class PrintJob {
  public:
    // The printer dialog: the printer chosen there serves the next jobs. False when cancelled.
    static bool choosePrinter(QWidget* parent);
    // A job on the printer chosen last in the printer dialog, else on the default printer. Null,
    // after telling the user `noPrinterText`, when there is no printer.
    static std::unique_ptr<PrintJob> toDefaultPrinter(QWidget* parent,
                                                      const QString& noPrinterText = QString());
    // The next job writes this PDF file instead of printing.
    static void setNextOutputFile(const QString& pdf);
    ~PrintJob();

    QPainter& painter() { return painter_; }
    double scale() const { return scale_; }
    // The printable page in the painter's (screen pixel) coordinates.
    QRect page() const;
    void newPage();
    bool ok() const { return painter_.isActive(); }

  private:
    explicit PrintJob(std::unique_ptr<QPrinter> printer);

    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    double scale_ = 1;
};

// The header, then the rows as shown (collapsed children left out), through the view's
// paintCell hook where it has one; pages break between rows and repeat the header.
void printTree(NodeTreeView& view, PrintJob& job);

}  // namespace kit
