#include "transactions/TemplateTransaction.h"

#include <tuple>

#include "format/Bytes.h"

namespace moxel {

using Block = Storage::Block;

namespace {
constexpr uint8_t kHasEndBit = 1;
constexpr uint8_t kVirtualBit = 2;
}  // namespace

TemplateTransaction::TemplateTransaction(const Storage::BlockPtr& block) : TemplateTransaction() {
    addVersion(block);
}

void TemplateTransaction::read(const Block& b) {
    transaction.read(b);
    Entry::read(b);
    scheduleId = getInt64(b, TemplateField::kScheduleId);
    std::tie(schedule.start, schedule.end) = getPair(b, TemplateField::kPeriod);

    const auto rule = getRaw8(b, TemplateField::kRule);
    schedule.dayNumber = getU16(rule.data());
    schedule.months = static_cast<uint16_t>(getU16(rule.data() + 2) & Schedule::kAllMonths);
    schedule.kind = rule[4];
    schedule.weekParity = rule[5];
    schedule.weekdays = static_cast<uint8_t>(rule[6] & Schedule::kAllWeekdays);
    schedule.hasEnd = (rule[7] & kHasEndBit) != 0;
    schedule.isVirtual = (rule[7] & kVirtualBit) != 0;

    handledDates.clear();
    const std::string days = getField(b, TemplateField::kHandledDates);
    for (size_t i = 0; i + 4 <= days.size(); i += 4) handledDates.insert(getI32(days.data() + i));
}

void TemplateTransaction::write(Block& b) const {
    transaction.write(b);
    Entry::write(b);
    setInt64(b, TemplateField::kScheduleId, scheduleId);

    std::string rule;
    putU16(rule, schedule.dayNumber);
    putU16(rule, static_cast<uint16_t>(schedule.months & Schedule::kAllMonths));
    rule.push_back(static_cast<char>(schedule.kind));
    rule.push_back(static_cast<char>(schedule.weekParity));
    rule.push_back(static_cast<char>(schedule.weekdays & Schedule::kAllWeekdays));
    rule.push_back(static_cast<char>((schedule.hasEnd ? kHasEndBit : 0) |
                                     (schedule.isVirtual ? kVirtualBit : 0)));
    setField(b, TemplateField::kRule, rule);
}

void TemplateTransaction::writeHeader(Block& b) const {
    Entry::writeHeader(b);
    setPair(b, TemplateField::kPeriod, {schedule.start, schedule.end});
    // The scheduler never looks before the start, so days there are not worth keeping. A day
    // from the start on must stay, even once it has passed: until the scheduler moves the start
    // beyond it, it would come due again and be stored a second time.
    std::string days;
    for (auto it = handledDates.lower_bound(schedule.start); it != handledDates.end(); ++it) {
        putI32(days, *it);
    }
    setField(b, TemplateField::kHandledDates, days);
}

TemplateTransaction::TemplateTransaction(const Transaction& model) : transaction(model) {
    setId(model.id());
    setAccess(model.access());
}

}  // namespace moxel
