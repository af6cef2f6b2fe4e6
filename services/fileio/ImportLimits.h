#pragma once

// How much of a hostile file the readers take in before they refuse it, so that memory stays
// bounded by a small multiple of these and never by what the file can make of itself.

#include <cstddef>

namespace moxel {

// Transactions (and category-list entries) one QIF or OFX file may hold; also the rows of a CSV
// file.
constexpr size_t kMaxImportRecords = 1'000'000;
// Cells of one CSV row, and of a whole CSV file.
constexpr size_t kMaxCsvColumns = 4096;
constexpr size_t kMaxCsvCells = 8'000'000;
// The least bytes a record of each reader needs ("T1", "^" on lines of their own; an OFX
// transaction with its date and amount; a CSV row of one character): a guess of the records of
// a file, made to reserve room at once, never goes beyond the file's size divided by these.
constexpr size_t kMinQifRecordBytes = 5;
constexpr size_t kMinOfxRecordBytes = 46;
constexpr size_t kMinCsvRowBytes = 2;

// Lines one quoted CSV field may run over; a quote still open past them is a stray one.
constexpr size_t kMaxCsvFieldLines = 1000;

}  // namespace moxel
