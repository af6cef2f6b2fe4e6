#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class TDocument;

class TFormSplitTransaction : public QDialog {
    Q_OBJECT
  public:
    explicit TFormSplitTransaction(QWidget* owner);
    ~TFormSplitTransaction() override;
    void Execute(std::shared_ptr<TDocument> document, int64_t transactionId);
};
