#pragma once

// The currency picker: a flat menu of the currencies under a button (the editors, whose
// caption shows the name) or at the mouse (the accounts list's tool button, whose caption
// shows the code). Loaded once, at the first click. Main thread only.

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "accounts/Currency.h"
#include "kit/SearchController.h"

class TDocument;

class TCurrencySearchController : public kit::SearchController {
  public:
    TCurrencySearchController(QPushButton* button, std::shared_ptr<TDocument> document,
                              int64_t currencyId, bool showCode);
    TCurrencySearchController(QToolButton* speedButton, std::shared_ptr<TDocument> document,
                              int64_t currencyId, bool showCode);

    void UpdateText();
    void DropDown();

    std::function<void(int64_t)> OnSelect;
    // The chosen currency, a full copy; id 0 = none.
    moxel::Currency Currency;
    const bool ShowCode;

  protected:
    void loaded(int mode) override;

  private:
    TCurrencySearchController(QAbstractButton* host, std::shared_ptr<TDocument> document,
                              int64_t currencyId, bool showCode);

    std::shared_ptr<TDocument> Document;
    QPointer<QPushButton> Button;
    QPointer<QToolButton> SpeedButton;
};
