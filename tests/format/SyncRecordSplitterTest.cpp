#include "format/SyncRecordSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/SyncRecords.h"

namespace moxel::format {
namespace {

// What the splitter reported, in order: "h<stamp>:<size>" for a header, and for a record's
// content its pieces joined, then "|" where the piece marked last came.
struct Heard {
    SyncRecordSplitter splitter;
    std::vector<std::string> events;
    std::string content;  // of the current record, joined from its pieces

    bool take(std::string_view bytes) {
        return splitter.take(
            bytes.data(), bytes.size(),
            [this](uint64_t stamp, uint64_t size) {
                events.push_back(std::string("h")
                                     .append(std::to_string(stamp))
                                     .append(":")
                                     .append(std::to_string(size)));
                return true;
            },
            [this](const char* data, size_t size, bool last) {
                content.append(data, size);
                if (last) {
                    events.push_back(content + "|");
                    content.clear();
                }
                return true;
            });
    }
};

std::string stream() {
    std::string bytes;
    SyncRecord{0, "the full copy"}.appendTo(bytes);
    SyncRecord{7, ""}.appendTo(bytes);
    SyncRecord{0xFFEEDDCCBBAA9988ull, "x"}.appendTo(bytes);
    SyncRecord{9, std::string(40, 'p')}.appendTo(bytes);
    return bytes;
}

// Pieces of every size from one byte up: headers split anywhere, a record of no content between
// two, a stamp with every byte set; each way the same records come, and the stream is whole
// only where a record ends.
TEST(SyncRecordSplitter, SameRecordsHoweverThePiecesFall) {
    const std::string bytes = stream();
    std::vector<std::string> expected = {"h0:13", "the full copy|", "h7:0",
                                         "h18441921395520346504:1", "x|", "h9:40"};
    expected.push_back(std::string(40, 'p').append("|"));
    const std::vector<size_t> ends = {16 + 13, 16 + 13 + 16, 16 + 13 + 16 + 17, bytes.size()};
    for (size_t pieceSize = 1; pieceSize <= bytes.size(); ++pieceSize) {
        SCOPED_TRACE(pieceSize);
        Heard heard;
        for (size_t at = 0; at < bytes.size(); at += pieceSize) {
            const std::string_view piece = std::string_view(bytes).substr(at, pieceSize);
            ASSERT_TRUE(heard.take(piece));
            const size_t end = at + piece.size();
            EXPECT_EQ(heard.splitter.whole(),
                      std::find(ends.begin(), ends.end(), end) != ends.end())
                << "after byte " << end;
            EXPECT_EQ(heard.splitter.walked(), end);
        }
        EXPECT_EQ(heard.events, expected);
    }
}

TEST(SyncRecordSplitter, AStopLeavesTheRestUnwalkedAndTheStreamNotWhole) {
    const std::string bytes = stream();
    for (const bool inHeader : {true, false}) {
        SCOPED_TRACE(inHeader);
        SyncRecordSplitter splitter;
        int headers = 0;
        int pieces = 0;
        EXPECT_FALSE(splitter.take(
            bytes.data(), bytes.size(),
            [&](uint64_t, uint64_t) {
                ++headers;
                return !inHeader;
            },
            [&](const char*, size_t, bool) {
                ++pieces;
                return false;
            }));
        EXPECT_EQ(headers, 1);
        EXPECT_EQ(pieces, inHeader ? 0 : 1);
        EXPECT_FALSE(splitter.whole());
        // Inside the header callback the count stood past the header; nothing was walked since.
        EXPECT_EQ(splitter.walked(), SyncRecord::kHeaderSize);
    }
}

}  // namespace
}  // namespace moxel::format
