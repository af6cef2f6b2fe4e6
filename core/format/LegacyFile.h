#pragma once

// Database files of the older format (version 440), read only.
//
//   file       := common[32] properties[192] unread[288] texts[80] unread[432] body
//   common     := bodyOffset:u32 version:u32=440 magic[9]="Moxel DBE" unread[15]
//   properties := see LegacyFileProperties          (at offset 32)
//   texts      := textId:u64[10]                    (at offset 512; 0: no text)
//   body       := one zlib stream (RFC 1950) from offset 1024 to the end of the file, inflating
//                 to a record stream
//   records    := record*            (back to back from offset 0; see LegacyRecords.h)
//
// Record types:
//   1 marker, 2 header blocks (a 192-byte and an 80-byte block, not read), 10 text (textLength
//   UTF-16 code units), 100-111 and 200-203 data records of a fixed payload length; any other
//   type is skipped with its payload.
//
// A file is read whole or not at all: a short file, a body that does not inflate to the end of
// its zlib stream, a record header cut short, a payload that runs past the data, a data record
// shorter than its type's layout or a text longer than its record is a damaged file.

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DatabaseFile.h"
#include "LegacyRecords.h"
#include "Status.h"

namespace moxel::format {

constexpr size_t kBodyOffset = 1024;
constexpr size_t kHeaderBlocksRecordSize = 192 + 80;  // payload of a type-2 record
// The older program held the whole inflated body in one in-memory stream of a 32-bit process;
// no file of it can hold more, and a body that would is refused before it is built.
constexpr uint64_t kMaxBodySize = (uint64_t{1} << 31) - 1;

struct LegacyFileProperties {
    static constexpr size_t kOffset = 32;
    static constexpr size_t kSize = 192;
    static constexpr size_t kPasswordUnits = 60;

    uint64_t stamp = 0;  // the database's stamp
    uint8_t firstDayOfWeek = 0;  // 0 Monday
    uint8_t autoSync = 0;
    uint8_t cloudBackup = 0;  // keep a backup copy in the cloud
    uint8_t hideOverallBalance = 0;  // 1: hidden
    int64_t defaultCurrencyId = 0;   // of the built-in user
    int64_t templateId = 0;          // of the built-in user
    int32_t periodStart = 0;         // the built-in user's saved period, days since 1970-01-01
    int32_t periodEnd = 0;
    uint8_t passwordLength = 0;      // UTF-16 units of the built-in user's password
    std::array<uint16_t, kPasswordUnits> password{};
    uint8_t showClosedAccounts = 0;
    uint8_t hideFutureTransactions = 0;  // 1: hidden on the overview

    template <class V>
    void layout(V& v) {
        v(0, stamp);
        v(20, firstDayOfWeek);
        v(21, autoSync);
        v(22, cloudBackup);
        v(23, hideOverallBalance);
        v(24, defaultCurrencyId);
        v(32, templateId);
        v(40, periodStart);
        v(44, periodEnd);
        v(48, passwordLength);
        v(50, password);
        v(184, showClosedAccounts);
        v(185, hideFutureTransactions);
    }
};

struct LegacyFileTexts {
    static constexpr size_t kOffset = 512;
    static constexpr size_t kSize = 80;
    static constexpr size_t kCustomField1Slot = 0;
    static constexpr size_t kCustomField2Slot = 4;
    static constexpr size_t kSyncSettingsSlot = 6;  // JSON: sync_account, sync_token, sync_file
    static constexpr size_t kPasswordHintSlot = 8;  // of the built-in user

    std::array<uint64_t, 10> textIds{};

    template <class V>
    void layout(V& v) {
        v(0, textIds);
    }
};

// Whether the input holds a file of the older format: its common header, read from offset 0,
// names version 440. The input is left at offset 0.
bool isLegacyFile(std::istream& in);

// UTF-16 code units as UTF-8. A surrogate pair is one character; a surrogate without its other
// half becomes U+FFFD, so one broken unit never costs the rest of the text.
std::string utf16ToUtf8(std::u16string_view units);

class LegacyFile {
  public:
    // Reads the header blocks, inflates the body and splits it into records: Ok, or DamagedBody
    // with the reason and where (an offset in the file, or in the inflated body for a record).
    // On failure the object holds no records.
    // REQUIRES: the stream is seekable and holds the whole file from offset 0.
    Status read(std::istream& in);
    // Splits an inflated record stream into the record maps (the second half of read).
    Status readRecords(std::string_view body);

    // The text record of that id as UTF-8; empty for 0 and for an id that no text record has.
    std::string text(uint64_t id) const;
    // The filters or tags that belong to a record, in ascending id order; none for owner 0.
    const std::vector<TFilter>& filtersOf(uint64_t ownerId) const;
    const std::vector<TTag>& tagsOf(uint64_t ownerId) const;

    LegacyFileProperties properties;
    LegacyFileTexts texts;

    // Every record kept, by id (ascending).
    std::map<uint64_t, std::u16string> textRecords;
    std::map<uint64_t, TCurrency> currencies;
    std::map<uint64_t, TAccount> accounts;
    std::map<uint64_t, TAccGroup> accountGroups;
    std::map<uint64_t, TCategory> categories;
    std::map<uint64_t, TExRate> exchangeRates;
    std::map<uint64_t, TBudget> budgets;
    std::map<uint64_t, TFilter> filters;
    std::map<uint64_t, TLoan> loans;
    std::map<uint64_t, TEvent> events;
    std::map<uint64_t, TTag> tags;
    std::map<uint64_t, TUser> users;
    std::map<uint64_t, TSortOrder> sortOrders;
    std::map<uint64_t, TTransaction> transactions;
    std::map<uint64_t, TScheduledTransaction> scheduledTransactions;
    std::map<uint64_t, TSplit> splits;
    std::map<uint64_t, TScheduledEvent> scheduledEvents;

  private:
    template <class Record>
    Status keep(std::map<uint64_t, Record>& into, const LegacyRecordHeader& header,
                std::string_view payload, uint64_t offset);
    Status keepRecord(const LegacyRecordHeader& header, std::string_view payload,
                      uint64_t offset);
    void clear();

    std::array<std::set<uint64_t>, kRecordMapCount> idsByMap_;
    std::map<uint64_t, std::vector<TFilter>> filtersByOwner_;
    std::map<uint64_t, std::vector<TTag>> tagsByOwner_;
};

}  // namespace moxel::format
