#pragma once

// A seeded random set of entries to type into the main window by keyboard alone, and what the
// book must hold after each: expenses and incomes, transfers, the kind switched while typing,
// descriptions that bring up suggestions and a suggestion chosen with the amount typed after it,
// new payees, categories and accounts added through the "nothing stored is named" box or the
// field's add button, whole dates, splits of two to four members, a schedule chosen in its
// drop-down, corrections by Backspace, and an entry undone. The same seed gives the same entries
// and keys; the pace (10 to 40 ms a key, short pauses) is drawn from it too.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "XTyping.h"

namespace typedentries {

// The book a session starts from.
struct Book {
    QStringList accounts, categories, payees;
    // Earlier transactions, all dated before the typed ones: their descriptions are suggested.
    struct Earlier {
        QString description, account, target, category, payee;
        double amount = 0;  // withdrawn when negative
        int32_t day = 0;
    };
    std::vector<Earlier> earlier;
};

// The same book for every seed but for the earlier transactions' order, amounts and dates.
Book startingBook(uint32_t seed, int earlierTransactions);

// Flows that may be left out of a run.
struct Flows {
    bool splits = true;
    bool schedules = true;
};

struct Entry {
    QString flow;        // what it does, for the report
    QStringList steps;   // xdotool steps (see xtyping::typeThroughX); "await list" waits for
                         // a suggestion list to show before the steps after it, as a person
                         // looks before choosing from it
    int delayMs = 20;    // the pace of its keys
    std::vector<xtyping::Stored> stored;  // what the book holds of it afterwards
    QStringList added;   // names of the categories, payees and accounts it adds
};

std::vector<Entry> generate(uint32_t seed, int count, const Book& book, Flows flows = {});

}  // namespace typedentries
