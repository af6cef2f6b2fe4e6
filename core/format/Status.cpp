#include "Status.h"

namespace moxel {

std::string toString(DbResult result) {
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
    }
    std::string text(name);
    text += " (";
    text += std::to_string(static_cast<int>(result));
    text += ')';
    return text;
}

namespace format {

std::string Status::toString() const {
    std::string text = moxel::toString(code_);
    if (!reason_.empty()) text += ": " + reason_;
    return text;
}

std::string byteCount(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

}  // namespace format
}  // namespace moxel
