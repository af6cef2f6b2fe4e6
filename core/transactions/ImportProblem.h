#pragma once

// A row of an imported file that was not taken in, and why: the readers never guess a value that
// does not read, they report the row, and the preview and the completion message show the list so
// that nothing is left out silently.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace moxel {

struct ImportProblem {
    // 1-based: the row of the CSV table, or the line of the file where the record began.
    size_t row = 0;
    // The text that did not read (a cell, a line, a value), cut to a length a message can show.
    std::string text;
    std::string reason;

    friend bool operator==(const ImportProblem&, const ImportProblem&) = default;
};

using ImportProblems = std::vector<ImportProblem>;

// The problem with the text cut to at most 80 bytes (never inside a UTF-8 character).
ImportProblem makeImportProblem(size_t row, std::string_view text, std::string reason);

// How many problems a list or a message shows: a hostile file can give one for each of a million
// records, and the lines would take a window far longer to lay out than anyone reads.
constexpr size_t kShownImportProblems = 100;

// One problem as a line: "Row 12, \"32.13.2023\": the date does not read as dd.MM.yyyy".
std::string describeImportProblem(const ImportProblem& problem);
// The line that stands for the problems left out of a list: "and 499,900 more".
std::string moreImportProblems(size_t more);
// The first kShownImportProblems problems, one line each, then "and N more" for the rest.
std::string describeImportProblems(const ImportProblems& problems);

// What the user reads when an import ends: how many transactions came in, how many the books
// refused, how many rows of the file were not taken in, and the first of them with their reasons.
std::string importCompletionText(size_t imported, size_t refused, const ImportProblems& problems);

}  // namespace moxel
