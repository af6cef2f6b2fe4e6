#pragma once

// A print job on what the printer dialog chose (a printer or an output file, copies, pages,
// orientation), else on the default printer, or into a PDF file named beforehand (tests, the
// gallery).
//
// The painter works in screen pixels, on a page of its own: each page is recorded and reaches
// the printer when the job ends, so that only the pages the dialog chose are printed, and as
// many copies as asked where the printer cannot make them itself. Main thread only.

#include <QPainter>
#include <QPicture>
#include <QString>
#include <memory>
#include <vector>

class QPrinter;
class QWidget;

namespace kit {

class NodeTreeView;

class PrintJob {
  public:
    // What a job tells the user when it cannot print; %1 names the printer or the file.
    struct Texts {
        QString noPrinter;
        QString cannotPrint;
    };
    static void setTexts(Texts texts);

    // The printer dialog over the printer that the next jobs print on, showing the last choice.
    // False when cancelled.
    static bool choosePrinter(QWidget* parent);
    // A job on what the printer dialog chose last, else on the default printer. Null, after
    // telling the user, when there is no printer.
    static std::unique_ptr<PrintJob> toDefaultPrinter(QWidget* parent);
    // The next job writes this PDF file instead of printing.
    static void setNextOutputFile(const QString& pdf);
    // Prints the recorded pages, unless finish() did.
    ~PrintJob();

    QPainter& painter() { return painter_; }
    // The printable page in the painter's (screen pixel) coordinates.
    QRect page() const;
    // The next page. The painter keeps its font, pen, brush and transform.
    // REQUIRES: no QPainter::save() is open.
    void newPage();
    bool ok() const { return painter_.isActive(); }
    // Sends the recorded pages to the printer. False, after telling the user why (which printer
    // or file), when the printer could not be opened.
    bool finish();

  private:
    PrintJob(QWidget* parent, QPrinter* printer, std::unique_ptr<QPrinter> owned);
    void beginPage();
    void endPage();

    QWidget* parent_;
    std::unique_ptr<QPrinter> owned_;
    QPrinter* printer_;
    std::vector<QPicture> pages_;
    QPicture current_;
    QPainter painter_;
    bool finished_ = false;
};

// The header, then the rows as shown (collapsed children left out), through the view's
// paintCell hook where it has one; pages break between rows and repeat the header.
void printTree(NodeTreeView& view, PrintJob& job);

}  // namespace kit
