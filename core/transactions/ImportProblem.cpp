#include "transactions/ImportProblem.h"

#include <algorithm>

#include "format/Status.h"

namespace moxel {

namespace {
constexpr size_t kShownBytes = 80;
}  // namespace

ImportProblem makeImportProblem(size_t row, std::string_view text, std::string reason) {
    if (text.size() > kShownBytes) {
        size_t cut = kShownBytes;
        // Back to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    return {row, std::string(text), std::move(reason)};
}

std::string describeImportProblem(const ImportProblem& p) {
    std::string out;
    // Row 0 is about the whole file.
    if (p.row != 0)
        out += "Row " + std::to_string(p.row) + (p.text.empty() ? ": " : ", ");
    if (!p.text.empty())
        out += "\"" + p.text + "\": ";
    return out + p.reason;
}

std::string moreImportProblems(size_t more) {
    return "and " + format::byteCount(more) + " more";
}

std::string describeImportProblems(const ImportProblems& problems) {
    std::string out;
    const size_t shown = std::min(problems.size(), kShownImportProblems);
    for (size_t i = 0; i < shown; ++i) out += describeImportProblem(problems[i]) + "\n";
    if (problems.size() > shown) out += moreImportProblems(problems.size() - shown) + "\n";
    return out;
}

std::string importCompletionText(size_t imported, size_t refused, const ImportProblems& problems) {
    // Appended piece by piece: a literal put before a number's text is where gcc 12 at -O3 warns
    // of an overlapping copy that cannot happen (-Wrestrict).
    std::string out = std::to_string(imported);
    out += imported == 1 ? " transaction imported." : " transactions imported.";
    if (refused > 0) {
        out += ' ';
        out += std::to_string(refused);
        out += refused == 1 ? " transaction was refused by the books."
                            : " transactions were refused by the books.";
    }
    if (!problems.empty()) {
        out += '\n';
        out += std::to_string(problems.size());
        out += problems.size() == 1 ? " row of the file was not imported:\n"
                                    : " rows of the file were not imported:\n";
        out += describeImportProblems(problems);
    }
    return out;
}

}  // namespace moxel
