/*
 * Pins down the exact wording of byte counts and results, and what a Status holds. byteCount and
 * toString are checked against tables of expected texts, while the last test builds Status values
 * by default construction and through two factories and reads them back through the accessors.
 */
#include "format/Status.h"

#include <gtest/gtest.h>

namespace moxel::format {
namespace {

TEST(Status, ByteCountsGroupThousands) {
    // 999 and 1000 sit either side of the first comma, and the last case is the largest uint64_t,
    // with 20 digits and six commas.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {40212, "40,212"},
        {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(byteCount(n), text);
}

TEST(Status, EveryResultHasItsNameAndNumber) {
    // The number in brackets is the enumerator's own value, so renumbering one of these fails
    // here. The cast 42 must still give a text that carries its number.
    const std::pair<DbResult, const char*> cases[] = {
        {DbResult::Ok, "ok (0)"},
        {DbResult::VersionMismatch, "version mismatch (1)"},
        {DbResult::OtherDatabase, "another database (3)"},
        {DbResult::InvalidPassword, "invalid password (4)"},
        {DbResult::NothingToExport, "nothing to export (6)"},
        {DbResult::NotADatabase, "not a database file (-1)"},
        {DbResult::CannotOpen, "cannot open the file (-2)"},
        {DbResult::UpdateFailed, "update failed (-3)"},
        {DbResult::BackupFailed, "backup not created (-4)"},
        {DbResult::VersionTooOld, "version too old (-5)"},
        {DbResult::VersionTooNew, "version too new (-6)"},
        {DbResult::DamagedBody, "damaged body (-7)"},
        {DbResult::WriteFailed, "write failed (-8)"},
        {static_cast<DbResult>(42), "unknown result (42)"},
    };
    for (const auto& [result, text] : cases) EXPECT_EQ(toString(result), text);
}

TEST(Status, CarriesCodeReasonAndOffset) {
    const Status ok;
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.toString(), "ok (0)");
    EXPECT_FALSE(ok.offset());

    // The offset is kept apart from the text: 40116 comes back from offset(), while toString()
    // joins just the name, number and reason.
    const Status damaged = Status::damaged("the body ends at byte 40,212", 40116);
    EXPECT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.code(), DbResult::DamagedBody);
    EXPECT_EQ(damaged.offset(), 40116u);
    EXPECT_EQ(damaged.toString(), "damaged body (-7): the body ends at byte 40,212");

    const Status failed = Status::writeFailed("disk full");
    EXPECT_EQ(failed.code(), DbResult::WriteFailed);
    EXPECT_EQ(failed.toString(), "write failed (-8): disk full");
}

}  // namespace
}  // namespace moxel::format
