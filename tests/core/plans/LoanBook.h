#pragma once

// A test store for loans: the model's collections with the loans collection wired to them, two
// accounts, and helpers that make loans and their transactions. The clock stands at noon of
// kToday.

#include <memory>
#include <string>

#include "QueryStore.h"
#include "plans/Loans.h"
#include "store/AccessRights.h"

namespace moxel::test {

struct LoanBook : QueryStore {
    LoanBook() {
        loans = std::make_shared<Loans>(store,
                                        Loans::Collaborators{transactions, scheduler, currencies});
        store->registerInterface(CollectionId::kLoans, loans);
        cash = addAccount("Cash");
        bank = addAccount("Bank");
    }

    static Loan loan(const std::string& name, double amountToPay, bool borrowed,
                     int64_t account = 0) {
        Loan l;
        l.title = name;
        l.amount = amountToPay;
        l.amountToPay = amountToPay;
        l.isBorrowed = borrowed ? 1 : 0;
        l.accountId = account;
        l.date = DayTime(kToday - 30, 0);
        return l;
    }

    // A transaction of the loan counting `amountToPay`.
    int64_t pay(int64_t loanId, int64_t source, int64_t destination, double amountToPay,
                int32_t day, uint8_t status = kStatusCleared) {
        Transaction t = movement(source, destination, amountToPay, day);
        t.setLoanId(loanId);
        t.setAmountToPay(amountToPay);
        t.state.status = status;
        return put(t);
    }

    std::shared_ptr<Transaction> transaction(int64_t id) { return transactions->find(id); }
    size_t liveTransactions() { return listTransactions(*store).size(); }

    // A user with full rights on loans and accounts and the given ones on transactions.
    void logInLimited(AccessRow onTransactions) {
        User u;
        u.setId(7);
        u.setAccessRow(Permission::kLoans, row(1, 1, 1, 1, 1));
        u.setAccessRow(Permission::kAccounts, row(1, 1, 1, 1, 1));
        u.setAccessRow(Permission::kTransactions, onTransactions);
        store->addEntryAs(u, std::make_shared<User>(admin()), u.id(), 0, Storage::Rights::kChecked);
        logIn(u);
    }

    std::shared_ptr<Loans> loans;
    int64_t cash = 0;
    int64_t bank = 0;
};

}  // namespace moxel::test
