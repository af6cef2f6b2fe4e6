#pragma once

#include <QPainter>
#include <QString>
#include <memory>

class QPrinter;
class QWidget;

namespace kit {

// One print run on the default printer, or into a PDF file in tests. Drawing goes through
// painter() in printer pixels; scale() turns the screen's logical pixels into them.
// Main thread only.
class PrintJob {
  public:
    // Null, after telling the user, when the system has no default printer.
    static std::unique_ptr<PrintJob> toDefaultPrinter(QWidget* parent);
    ~PrintJob();

    QPainter& painter() { return painter_; }
    double scale() const;
    // The printable page in printer pixels.
    QRect page() const;
    void newPage();

    // The next job writes this PDF file instead of printing (tests, the gallery's --print).
    static void setNextOutputFile(const QString& pdf);

  private:
    explicit PrintJob(std::unique_ptr<QPrinter> printer);

    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
};

}  // namespace kit
