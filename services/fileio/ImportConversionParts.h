#pragma once

// What the conversions of the readers' records share (ImportConversion.cpp, QifConversion.cpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace moxel {

class Import;
class Transaction;

namespace importparts {

// Puts a text of the file where the option says (an ImportTarget); a payee is found or made.
void setText(Transaction& t, int target, const std::string& text, Import& importer);
// Money into the account for an amount of zero or more (`income`), out of it otherwise.
void bookOnAccount(Transaction& t, int64_t accountId, double amount, bool income);
// Tells `progress` how far through the records a conversion is, every few thousand of them.
void countDone(std::atomic<int>* progress, size_t done, size_t total);

}  // namespace importparts

}  // namespace moxel
