#pragma once

// The account picker: an edit box that chooses one account from the tree of the accounts the
// user sees, with each row's balance, or by typing part of a name. Main thread only.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "ui/pickers/EditPicker.h"

class TAccountSearchController : public TEditPicker {
  public:
    // `clearControl` (may be null): its click clears the choice; shown only while there is one.
    TAccountSearchController(kit::ButtonedEdit* edit, QAbstractButton* clearControl,
                             std::shared_ptr<TDocument> document, int64_t accountId);

    void UpdateText() override;
    void ClearChoice() override { OnClearClick(); }
    bool CanCreate() const override { return static_cast<bool>(CreateAccount); }
    bool CreateNamed(QWidget* owner, const QString& name) override;

    // The account editor that makes a new account of the given name and returns its id (0 when
    // cancelled); installed by the window that provides it.
    static inline std::function<int64_t(QWidget* owner, std::shared_ptr<TDocument>,
                                        const QString& name)>
        CreateAccount;

    // The chosen account, a full copy; id 0 = none. Owners may change it, then UpdateText.
    moxel::Account Account;
    // Rows show each account's balance in its currency.
    bool ShowBalance = true;

    // The numeric cell of a row that holds its balance.
    static constexpr int32_t kBalanceCell = moxel::AccountCell::kBalance;

  protected:
    int64_t ChosenId() const override { return Account.id(); }
    int64_t ChosenIcon() const override { return Account.iconValue; }
    QString ChosenName() const override { return QString::fromStdString(Account.accountName); }
    QString RowNote(const moxel::Node& row) const override;
    QString MeasureSuffix(const moxel::Node& row) const override;
    void picked(const std::shared_ptr<moxel::Node>& row) override;

  private:
    QString BalanceText(const moxel::Node& row) const;
    void OnClearClick();

    QPointer<QAbstractButton> ClearControl;
};
