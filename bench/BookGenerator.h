#pragma once

// Large synthetic books for the benchmarks. The same shape gives the same book.

#include <cstdint>
#include <memory>

namespace moxel {

class DataBase;

struct BookSpec {
    int64_t transactions = 100'000;
    int accounts = 20;
    int currencies = 5;  // the first N built-in currencies are used by the accounts
    int categories = 100;
    int years = 5;       // transactions spread over this many years up to today
    int64_t splits = 0;  // groups of splitMembers neighbouring transactions, evenly spread
    int splitMembers = 3;
    uint32_t seed = 1;
    int payees = 0;           // when set, every transaction gets one of them
    int descriptions = 5000;  // how many different descriptions the transactions draw from;
                              // 0: each transaction a description of its own, as a bank's
                              // statement lines with their references read
    // When set, the transactions spread over this many days up to today instead of `years`;
    // last, so that the books given field by field keep their meaning.
    int days = 0;
    // The share of transactions left uncleared (0 to 1), spread evenly over the book, as a
    // bank's imported lines wait for approval.
    double uncleared = 0.0;
};

// Fills a database made with DataBase::open (administrator logged in) with accounts, categories,
// transactions and split groups as the shape says. Written through the store as the built-in
// user, without undo records or pending changes, as a file loaded from disk would be.
void generateBook(DataBase& db, const BookSpec& shape);

// The large book the benchmarks start from, with the shape's first arguments read from the
// command line: transactions (1,000,000), accounts (50), years (10).
BookSpec largeBookShape(int argc, char** argv);

// A new database from the built-in defaults, filled by generateBook.
std::unique_ptr<DataBase> makeBook(const BookSpec& shape);

}  // namespace moxel
