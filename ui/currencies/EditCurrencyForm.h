#pragma once

// The dialog "Currency": one currency's name, code, symbol, symbol side, decimals and whether it
// is enabled (the star). Creates a new currency for id 0, else edits the stored one.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

#include "accounts/Currency.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDocument;

class TFormEditCurrency : public QDialog {
    Q_OBJECT

  public:
    explicit TFormEditCurrency(QWidget* owner);
    ~TFormEditCurrency() override;

    // Runs the dialog. 0 when cancelled or refused; for a new currency its id, for a stored one
    // 1 once the change is stored. A refusal of the model is shown, and the dialog stays open.
    int64_t Execute(std::shared_ptr<TDocument> document, int64_t id);
    void ApplyTexts();

    void BtFavoritesClick();
    void BtActionLogClick();
    void BtOkClick();

    // The change history of one entry, set by the program when it has one: (owner, document,
    // filter, entry id, title). While unset the history button stays disabled.
    static std::function<void(QWidget*, std::shared_ptr<TDocument>, int64_t, int64_t,
                              const QString&)>
        ActionLogOpener;

    QLineEdit* EdName;
    QToolButton* BtFavorites;
    QLabel* LbCode;
    QLineEdit* EdCode;
    QLabel* LbSymbol;
    QLineEdit* EdSymbol;
    QLabel* LbAlign;
    QComboBox* CBAlign;
    QLabel* LbDecimals;
    QComboBox* CBDecimals;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    void showStar();
    // Stores the working copy; 0 when the model refused it.
    int64_t store();

    std::shared_ptr<TDocument> document;
    moxel::Currency currency;
    std::string loadedName;
    int64_t result_ = 0;
};
