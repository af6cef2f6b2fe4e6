#pragma once

// The pickers at work on a small book made in memory: accounts, categories, loans, a currency,
// description suggestions, the filter bar with its chips, the image picker and a chart.

#include <QWidget>
#include <memory>

class TDocument;
class TAccountSearchController;
class TCategorySearchController;
class TCurrencySearchController;
class TFilterSearchController;
class TLoanSearchController;
class TTransactionSearchController;

class PickersPage : public QWidget {
  public:
    explicit PickersPage(QWidget* parent = nullptr);
    ~PickersPage() override;

  private:
    std::shared_ptr<TDocument> document_;
    std::unique_ptr<TAccountSearchController> account_;
    std::unique_ptr<TCategorySearchController> category_;
    std::unique_ptr<TLoanSearchController> loan_;
    std::unique_ptr<TCurrencySearchController> currency_;
    std::unique_ptr<TTransactionSearchController> description_;
    std::shared_ptr<TFilterSearchController> filter_;
};
