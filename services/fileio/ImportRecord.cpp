#include "ImportRecord.h"

#include "DatePattern.h"
#include "transactions/Import.h"

namespace moxel {

ImportRecord::ImportRecord() : date(todayDateTime()) {}

void ImportRecord::reset() {
    *this = ImportRecord();
}

ImportSplitLine::ImportSplitLine(double amount, std::string_view account, std::string_view category,
                                 std::string_view project, std::string_view memo)
    : amount(amount) {
    texts_.reserve(account.size() + category.size() + project.size() + memo.size());
    texts_ += account;
    ends_[0] = static_cast<uint32_t>(texts_.size());
    texts_ += category;
    ends_[1] = static_cast<uint32_t>(texts_.size());
    texts_ += project;
    ends_[2] = static_cast<uint32_t>(texts_.size());
    texts_ += memo;
}

std::string_view ImportSplitLine::part(int index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    const size_t end = index == 3 ? texts_.size() : ends_[index];
    return std::string_view(texts_).substr(begin, end - begin);
}

ImportKind importKindOf(std::string_view otherAccount, double amount) {
    return !otherAccount.empty() ? kImportTransfer : amount >= 0 ? kImportIncome : kImportExpense;
}

std::vector<std::string> splitImportPath(std::string_view path) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        names.emplace_back(
            path.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            return names;
        start = colon + 1;
    }
}

int64_t ResolveImportPath(Import& importer, int64_t directoryKind, std::string_view path) {
    if (path.empty())
        return 0;
    std::vector<std::string> names = splitImportPath(path);
    return importer.findOrCreateCategory(directoryKind, names);
}

}  // namespace moxel
