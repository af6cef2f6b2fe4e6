/*
 * Turns result codes and byte numbers into text for people. A Status puts its code through the
 * free function toString and adds its reason, if there is one, after a colon. Reasons are built
 * elsewhere, with byteCount for the positions in them.
 */
#include "Status.h"

namespace moxel {

std::string toString(DbResult result) {
    // This name stays for a number outside the enum, which a cast from a stored integer can yield.
    // The number is still printed after it.
    const char* name = "unknown result";
    switch (result) {
        case DbResult::Ok: name = "ok"; break;
        case DbResult::VersionMismatch: name = "version mismatch"; break;
        case DbResult::OtherDatabase: name = "another database"; break;
        case DbResult::InvalidPassword: name = "invalid password"; break;
        case DbResult::NothingToExport: name = "nothing to export"; break;
        case DbResult::NotADatabase: name = "not a database file"; break;
        case DbResult::CannotOpen: name = "cannot open the file"; break;
        case DbResult::UpdateFailed: name = "update failed"; break;
        case DbResult::BackupFailed: name = "backup not created"; break;
        case DbResult::VersionTooOld: name = "version too old"; break;
        case DbResult::VersionTooNew: name = "version too new"; break;
        case DbResult::DamagedBody: name = "damaged body"; break;
        case DbResult::WriteFailed: name = "write failed"; break;
        case DbResult::AccessDenied: name = "access denied"; break;
    }
    return std::string(name) + " (" + std::to_string(static_cast<int>(result)) + ")";
}

namespace format {

std::string Status::toString() const {
    std::string text = moxel::toString(code_);
    if (!reason_.empty()) text += ": " + reason_;
    return text;
}

std::string byteCount(uint64_t n) {
    // Made anew rather than by inserting into the digits: gcc 12 at -O3 warns of an overflow
    // that cannot happen in the insert.
    const std::string digits = std::to_string(n);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end are a multiple of three:
        // for 40212, i = 2 leaves 3, which gives "40,212". Without i > 0, a number of six digits
        // would begin with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace format
}  // namespace moxel
