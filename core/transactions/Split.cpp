/*
 * Copies a group header to and from the numbered fields of a Block; read and write cover the same
 * seven fields, so a field added to one belongs in the other too.
 */
#include "transactions/Split.h"

namespace moxel {

using Block = Storage::Block;
namespace F = SplitField;

Split::Split() : date(DayTime::today(), 0) {}

// Delegating first gives memberStatus, which no field holds, its default.
Split::Split(const Storage::BlockPtr& block) : Split() {
    addVersion(block);
}

void Split::read(const Block& b) {
    Entry::read(b);
    description = getField(b, F::kDescription);
    comment = getField(b, F::kComment);
    customField1 = getField(b, F::kCustomField1);
    customField2 = getField(b, F::kCustomField2);
    // A version without its date still carries one: the present moment.
    auto stored = b.fields.find(F::kDate);
    // A date of any length but 8 bytes counts as missing too, so getDate sees only whole ones.
    date =
        stored != b.fields.end() && stored->second.size() == 8 ? getDate(b, F::kDate) : DayTime();
    accountId = getInt64(b, F::kAccount);
    auxiliary = getInt64(b, F::kAuxiliary);
}

void Split::write(Block& b) const {
    Entry::write(b);
    setField(b, F::kDescription, description);
    setField(b, F::kComment, comment);
    setField(b, F::kCustomField1, customField1);
    setField(b, F::kCustomField2, customField2);
    setDate(b, F::kDate, date);
    setInt64(b, F::kAccount, accountId);
    setInt64(b, F::kAuxiliary, auxiliary);
}

}  // namespace moxel
