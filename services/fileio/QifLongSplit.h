#pragma once

// A split transaction of a QIF file too long to preview line by line: its lines as the reader
// kept them, what each of their targets is in the books, and what the lines share, so that
// their transactions are made only once the import is confirmed (ExpandQifSplits).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImportSplitLines.h"
#include "transactions/Transaction.h"

namespace moxel {

struct QifLongSplit {
    // What a target of the lines (ImportSplitLines::target) is in the books.
    struct Target {
        int64_t category = 0;
        int64_t project = 0;
        int64_t otherAccount = 0;  // of a transfer; 0: no such account, the other side empty
        double rate = 0.0;         // from the account to the other, on the split's day
    };

    int64_t group = 0;  // the split's group: the split id of its transactions
    size_t head = 0;    // the transaction that stands for it in the conversion's list
    int64_t accountId = 0;
    Transaction shared;          // what every line takes: split id, date, status, comment, texts
    std::string openingBalance;  // the description of a line the file marks as the balance
    bool textsTakeDescription = false;  // the shared texts fill the description, not the memos
    ImportSplitLines lines;
    std::vector<Target> targets;  // by the lines' targets
};

}  // namespace moxel
