#include "BatchEditForm.h"

#include "Document.h"

TFormBatchEdit::TFormBatchEdit(QWidget* owner) : QDialog(owner) {}
TFormBatchEdit::~TFormBatchEdit() = default;
void TFormBatchEdit::Execute(std::shared_ptr<TDocument>, const std::vector<moxel::Node*>&) {}
