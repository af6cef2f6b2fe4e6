#pragma once

// Renames the two custom fields of every transaction: their captions belong to the database
// settings. The change is stored as one undoable action of its own. Main thread only.

#include <QDialog>
#include <memory>

class QLineEdit;
class QLabel;
class QPushButton;
class QToolButton;
class TDocument;

class TFormCustomFields : public QDialog {
    Q_OBJECT

  public:
    explicit TFormCustomFields(QWidget* owner);

    // True when the user confirmed with OK and the captions are stored (or were unchanged).
    bool Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();

    QLabel* LbCustomField1;
    QLineEdit* EdCustomField1;
    QLabel* LbCustomField2;
    QLineEdit* EdCustomField2;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    bool Store();

    std::shared_ptr<TDocument> document_;
};
