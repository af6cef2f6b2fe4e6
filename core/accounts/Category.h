#pragma once

// One entry of the five classification directories: categories, tags, family members, payees and
// projects. The directory is the value at the top of the parent chain (CategoryDirectory); a
// parent id above 1000 names the parent category.
//
// Stored fields (little-endian; missing or of another size reads as the default in brackets):
//   9 name, 405 comment     text                                      [empty]
//   6007 icon               i64                                       [0]
//   1081 budget amount      f64                                       [0.0]
//   1068 flags              budgetMode:u8 favorite:u8 0[6]            [zeros]
//   -2 period budgets       (key:i32 value:f64)* ascending key; a tail shorter than 12 bytes is
//                           dropped and a repeated key keeps its first value    [empty]

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "store/Storage.h"

namespace moxel {

// The values at the top of a parent chain.
namespace CategoryDirectory {
constexpr int64_t kCategories = 4;
constexpr int64_t kTags = 5;
constexpr int64_t kFamilyMembers = 6;
constexpr int64_t kPayees = 7;
constexpr int64_t kProjects = 11;
// Parent ids up to this value are reserved for directories; above it they name a category.
constexpr int64_t kLastReserved = 1000;
}  // namespace CategoryDirectory

enum BudgetMode : uint8_t {
    kBudgetNone = 0,
    kBudgetAmount = 1,
    kBudgetAuto = 2,
};

namespace CategoryField {
constexpr int32_t kComment = 405;
constexpr int32_t kBudgetAmount = 1081;
constexpr int32_t kFlags = 1068;
constexpr int32_t kPeriodBudgets = -2;
}  // namespace CategoryField

class Category : public Storage::Entry {
  public:
    Category() = default;
    explicit Category(const Storage::BlockPtr& block);

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    // The parent category when the parent id is above the reserved directory values.
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t accessFlags) const override;
    EntryTypeCode typeCode() const override { return EntryType::kCategory; }
    bool hasParent() const override { return true; }
    int64_t icon() const override { return iconValue; }
    std::string name() const override { return categoryName; }

    std::string categoryName;  // the record's name, returned by name()
    std::string comment;
    int64_t iconValue = 0;  // the record's icon, returned by icon()
    double budgetAmount = 0.0;
    std::map<int32_t, double> periodBudgets;  // keyed by the budget computation's period number
    uint8_t budgetMode = kBudgetNone;
    uint8_t favorite = 0;
};

}  // namespace moxel
