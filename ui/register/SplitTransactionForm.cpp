#include "SplitTransactionForm.h"

#include "Document.h"

TFormSplitTransaction::TFormSplitTransaction(QWidget* owner) : QDialog(owner) {}
TFormSplitTransaction::~TFormSplitTransaction() = default;
void TFormSplitTransaction::Execute(std::shared_ptr<TDocument>, int64_t) {}
