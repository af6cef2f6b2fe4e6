#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "rows/Node.h"

class TDocument;

class TFormBatchEdit : public QDialog {
    Q_OBJECT
  public:
    explicit TFormBatchEdit(QWidget* owner);
    ~TFormBatchEdit() override;
    void Execute(std::shared_ptr<TDocument> document, const std::vector<moxel::Node*>& rows);
};
