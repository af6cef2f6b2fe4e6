#pragma once

// The demo household book with something on every page (a split, a loan with a repayment, a
// budget, a reconciled and an uncleared transaction) and two users besides the built-in one:
// "Reader", who may only view, and "Clerk", who may do everything but export. Saved in the
// test's home; the built-in user has no password, the two none either. Beside it, what the tests
// of rights on the main window share: starting the window as one of them, and a list's rows.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "accounts/Accounts.h"
#include "book/Users.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/SettingsKeys.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"
#include "ui/main/LoginForm.h"
#include "ui/main/MainForm.h"

struct TeamBook {
    int64_t reader = 0, clerk = 0;

    // False when the book could not be made at `file`.
    bool make(const QString& file) {
        if (!QFile::copy(AppSettings::GetProgramFolder() + "Demo/demo_en.mfd", file))
            return false;
        TDocument doc;
        if (doc.Open(file) != moxel::DbResult::Ok ||
            !doc.setCurrentUser(moxel::FixedId::kAdministrator))
            return false;
        // Both work with the last hundred days, which hold everything the book has.
        const int32_t today = moxel::DayTime::today();
        moxel::User user;
        user.userName = "Reader";
        user.readOnly = 1;
        user.periodStart = today - 100;
        user.periodEnd = today;
        reader = doc.users->add(user);
        user.userName = "Clerk";
        user.readOnly = 0;
        user.setAccessRow(moxel::Permission::kExport, moxel::AccessRow{0, 0, 0, 0, 0, 0, 0, 0});
        clerk = doc.users->add(user);

        const auto accounts = doc.accounts->list();
        const int64_t account = accounts.back()->id();
        const int64_t currency = accounts.back()->currencyId;
        auto transaction = [&](const char* description, double amount, uint8_t status,
                               int64_t split = 0, int64_t loan = 0) {
            moxel::Transaction t;
            t.date = moxel::DayTime{today - 1, 0};
            t.description = description;
            t.sourceAccountId = account;
            t.sourceAmount = amount;
            t.state.status = status;
            t.setSplitId(split);
            if (loan)
                t.setLoanId(loan);
            return doc.transactions->add(t);
        };
        transaction("Reconciled", 10, moxel::kStatusReconciled);
        transaction("Uncleared", 11, moxel::kStatusUncleared);
        moxel::Split split;
        split.description = "Weekly shop";
        split.date = moxel::DayTime{today - 1, 0};
        split.accountId = account;
        const int64_t splitId = doc.splits->add(split);
        transaction("Bread", 3, moxel::kStatusCleared, splitId);
        transaction("Milk", 2, moxel::kStatusUncleared, splitId);

        moxel::Loan loan;
        loan.title = "Car loan";
        loan.amount = loan.amountToPay = 1000;
        loan.currencyId = currency;
        const int64_t loanId = doc.loans->add(loan);
        transaction("Car loan repayment", 100, moxel::kStatusCleared, 0, loanId);
        moxel::Budget budget;
        budget.title = "Household";
        budget.amount = 500;
        budget.currencyId = currency;
        budget.isExpense = 1;
        budget.hasBeginDay = 1;
        budget.beginDay = today - 90;
        doc.budgets->addBudget(budget);
        doc.storage->clearUndoRedo();
        return reader && clerk && splitId && loanId && doc.SaveTo(file) == moxel::DbResult::Ok;
    }
};

// Answers the next login dialog as `userId` without a password.
inline void answerLoginAs(int64_t userId) {
    kit::setNextModalHandler([=](QDialog& dialog) {
        auto& login = static_cast<TFormLogin&>(dialog);
        login.EdUser->setCurrentIndex(
            login.EdUser->findData(QVariant::fromValue<qlonglong>(userId)));
        login.OnUserSelected(userId);
        login.EdPassword->clear();
        login.BtOk->click();
        return login.result();
    });
}

// The main window as the program starts it with `file`, logged in as `userId`, on the screen
// (pages fill their lists only while shown); empty when the book did not open.
inline std::unique_ptr<TFormMain> startAs(const QString& file, int64_t userId) {
    AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kStartDate, 45000);
    answerLoginAs(userId);
    auto form = std::make_unique<TFormMain>();
    form->CommandLine = {file};
    form->ApplicationEventsActivate();
    if (!QTest::qWaitFor([&] { return !form->IsBusy(); }, 60000))
        return nullptr;
    if (!form->Document)
        return nullptr;
    form->resize(1400, 900);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

// The rows of the list in the model's order, every level below its parent, at most `limit`.
inline std::vector<moxel::Node*> rowsOf(kit::NodeTreeView& view, size_t limit) {
    std::vector<moxel::Node*> rows;
    const kit::NodeModel& model = view.nodes();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent) && rows.size() < limit; ++r) {
            const QModelIndex index = model.index(r, 0, parent);
            rows.push_back(model.row(index));
            walk(index);
        }
    };
    walk({});
    return rows;
}

// Focuses and selects the row, as a click on it does.
inline void chooseRow(kit::NodeTreeView& view, moxel::Node& row) {
    view.setFocusedRow(&row);
    view.selectionModel()->select(view.nodes().indexOf(row),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
