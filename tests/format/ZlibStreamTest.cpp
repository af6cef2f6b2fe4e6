/*
 * Checks both directions of the zlib stream code, against itself and against zlib. Helpers make
 * bodies of different compressibility, which are packed by deflateStream, deflateBody or zlib's
 * compress2, then inflated and compared with the original. Other tests feed the inflater streams
 * that are cut short, altered, too large for a limit or followed by more data, and look at the
 * result code, the reason and where the input was left. The Parallel tests lower the thresholds
 * through threadedEverywhere, so that bodies of a few hundred kilobytes are already cut into
 * slices.
 */
#include "format/ZlibStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "format/Threaded.h"

namespace moxel::format {
namespace {

// The bytes repeat after 251 positions, since 251 is prime and does not divide 7919: they start 0,
// 138, 25. The data therefore packs well and is the same on each run.
std::string sample(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7919) % 251));
    return s;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller still gets whatever was written, and its own checks run on that.
std::string compress(const std::string& data) {
    std::ostringstream out;
    EXPECT_EQ(deflateStream(data, out), 0);
    return out.str();
}

// Takes the low byte of each random number, which leaves nothing for deflate to shorten. The same
// seed gives the same bytes, so a failure can be repeated.
std::string noise(size_t n, uint32_t seed = 11) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random());
    return s;
}

// Ledger-like text: short repeats, far repeats and numbers, as a book's body has.
std::string ledger(size_t n) {
    std::string s;
    const char* payees[] = {"Corner shop", "Rent", "Salary", "Power company", "Bakery"};
    // The first lines are "Corner shop;0.0" and "Salary;7919.1". The payees come round after five
    // lines, the amounts much later, which gives both near and far matches.
    for (size_t i = 0; s.size() < n; ++i) {
        s += payees[(i * 7) % 5];
        s += ';';
        s += std::to_string((i * 7919) % 100000);
        s += ".";
        s += std::to_string(i % 100);
        s += '\n';
    }
    // The loop stops at n bytes or a little past it, so this only ever shortens, usually in the
    // middle of a line. For n = 0 the text is empty.
    s.resize(n);
    return s;
}

// zlib's own one-shot inflater, which checks the header and the Adler-32 of the whole.
bool zlibInflates(const std::string& packed, const std::string& expected) {
    // The spare byte lets an output that is one byte too long inflate, so that it shows up as a
    // wrong length. It also keeps the buffer from being empty when the expected data is.
    std::string back(expected.size() + 1, '\0');
    uLongf length = back.size();
    const int r = uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                             reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    return r == Z_OK && length == expected.size() && back.compare(0, length, expected) == 0;
}

std::string zlibCompress(const std::string& data, int level) {
    // compressBound gives the worst case for this size. compress2 takes the room available in
    // length and leaves the bytes used there, and the string is then cut to that.
    std::string packed(compressBound(data.size()), '\0');
    uLongf length = packed.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                        reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
              Z_OK);
    packed.resize(length);
    return packed;
}

TEST(ZlibStream, RoundTripAcrossChunkSizes) {
    // Covers the empty body, a single byte, both sides of the 64 KiB mark and a body several times
    // that size.
    for (size_t n : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200000}}) {
        const std::string data = sample(n);
        std::istringstream in(compress(data));
        std::string back;
        EXPECT_EQ(inflateStream(in, back), ZlibResult::kStreamEnd) << n;
        EXPECT_EQ(back, data) << n;
    }
}

TEST(ZlibStream, LargeBodiesCompressInSlicesIntoOneStream) {
    // Repeats that reach back across slice boundaries, and an odd length.
    std::string data;
    const std::string phrase = "Groceries at the corner shop, 12.50; rent 800.00; ";
    // The number is taken after the phrase is added, so the first round appends "50" (the phrase
    // is 50 bytes) and the second "102". These changing numbers keep the text from being one plain
    // repetition.
    while (data.size() < 20 * 1024 * 1024 + 12345) {
        data += phrase;
        data += std::to_string(data.size() % 9973);
    }
    const std::string packed = compress(data);
    // Slices that could not be compressed, or were stored as they are, would miss this mark by
    // far.
    EXPECT_LT(packed.size(), data.size() / 4);
    // zlib's own one-shot inflater checks the header and the Adler-32 of the whole.
    std::string back(data.size(), '\0');
    uLongf length = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(length, data.size());
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would try to print two strings of 20 MiB when
    // they differ.
    EXPECT_TRUE(back == data);
    std::istringstream in(packed);
    std::string streamed;
    EXPECT_EQ(inflateStream(in, streamed), ZlibResult::kStreamEnd);
    EXPECT_TRUE(streamed == data);
}

TEST(ZlibStream, ALimitStopsTheInflateBeforeTheDataOutgrowsIt) {
    // Highly compressible, so the output outruns the input by far, across chunk sizes.
    for (size_t n : {size_t{1}, size_t{65536}, size_t{3000000}}) {
        const std::string packed = compress(std::string(n, 'x'));
        // The limit itself is still allowed: for n = 3,000,000 a limit of 2,999,999 is refused,
        // while 3,000,000 and 3,000,001 pass. For n = 1 the lowest limit is 0, which has to mean
        // no bytes at all rather than no limit.
        for (size_t limit : {n - 1, n, n + 1}) {
            std::istringstream in(packed);
            std::string back;
            const Status s = inflateBody(in, back, limit);
            if (limit < n) {
                EXPECT_EQ(s.code(), DbResult::DamagedBody) << n << " " << limit;
                // The reason names the limit through byteCount, so with 2,999,999 it must contain
                // "beyond 2,999,999 bytes, the most".
                EXPECT_NE(s.reason().find("beyond " + byteCount(limit) + " bytes, the most"),
                          std::string::npos)
                    << s.toString();
                // Looks at the memory reserved, not just the size: the string may grow to twice
                // the limit plus one, or to 128 KiB when the limit is small. An inflater that made
                // room for the whole output first and checked later would fail here.
                EXPECT_LE(back.capacity(), std::max<size_t>(limit + 1, 65536) * 2) << n;
            } else {
                EXPECT_TRUE(s.ok()) << n << " " << limit << " " << s.toString();
                EXPECT_EQ(back.size(), n);
            }
        }
    }
}

TEST(ZlibStream, StopsAtTheEndOfTheStreamAndLeavesTheRest) {
    const std::string data = sample(100000);
    std::istringstream in(compress(data) + "TAIL");
    std::string back;
    EXPECT_EQ(inflateStream(in, back), ZlibResult::kStreamEnd);
    EXPECT_EQ(back, data);
    // Reading ahead is allowed as long as the stream is put back to the first byte after the
    // checksum. It must also be left readable, because getline takes nothing from a stream still
    // in a failed state.
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "TAIL");
}

TEST(ZlibStream, CutShortOrCorruptIsNeverTheEnd) {
    const std::string packed = compress(sample(300000));
    // The cuts leave nothing, just the two-byte zlib header, half the stream, and all but the last
    // byte of the Adler-32. In the last case the data may be complete, yet the stream must not
    // count as ended.
    for (size_t cut : {size_t{0}, size_t{2}, packed.size() / 2, packed.size() - 1}) {
        std::istringstream in(packed.substr(0, cut));
        std::string back;
        const int r = inflateStream(in, back);
        EXPECT_TRUE(r == ZlibResult::kOk || r == ZlibResult::kBufError) << cut << ": " << r;
    }
    std::string corrupt = packed;
    // XOR with a value other than zero is sure to change both bytes. Whether the deflate data
    // stops making sense or the checksum no longer fits depends on where they fall, so the test
    // accepts whatever result is not the end.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    std::istringstream in(corrupt);
    std::string back;
    EXPECT_NE(inflateStream(in, back), ZlibResult::kStreamEnd);
}

TEST(ZlibStream, EveryInflateIsBoundedByItsCompressedSize) {
    // Zeros up to the allowance inflate; far more, packed far smaller, is refused at once.
    const std::string allowed(InflateBound::kAllowance, '\0');
    std::istringstream within(compress(allowed));
    std::string back;
    EXPECT_TRUE(inflateBody(within, back).ok());
    EXPECT_TRUE(back == allowed);

    // 48 MiB of a single value pack to a tiny fraction of that size, so the output soon runs past
    // what the compressed bytes read so far can justify.
    std::string zeros(48 << 20, '\0');
    const std::string bomb = compress(zeros);
    zeros = std::string();
    std::istringstream in(bomb);
    std::string out;
    const Status s = inflateBody(in, out);
    EXPECT_EQ(s.code(), DbResult::DamagedBody);
    EXPECT_NE(s.reason().find("the body inflates beyond"), std::string::npos) << s.toString();
    EXPECT_LT(*s.offset(), bomb.size() / 2);  // refused long before its end
    // At most 16 of the 48 MiB may have been produced when the inflate gives up, so the refusal
    // has to come while inflating and not after it.
    EXPECT_LT(out.size(), size_t{16} << 20);
    std::istringstream again(bomb);
    // Needed because inflating adds to the string, which still holds the output of the refused
    // attempt.
    out.clear();
    // inflateStream has just a result code to give, so here an output beyond the bound looks the
    // same as damaged data.
    EXPECT_EQ(inflateStream(again, out), ZlibResult::kDataError);
}

TEST(ZlibStream, InflateAppendsToWhatIsThere) {
    const std::string data = sample(1000);
    std::istringstream in(compress(data));
    // A caller that reuses a string has to clear it first, or the new body lands behind the old
    // one.
    std::string out = "head:";
    ASSERT_TRUE(inflateBody(in, out).ok());
    EXPECT_EQ(out, "head:" + data);
}

TEST(ParallelZlibStream, SlicesOfASmallBodyFormOneStream) {
    // 412,345 bytes make twelve slices of 32 KiB and a rest of 19,129. The run of x goes from byte
    // 300,000 to 400,000 and so crosses the slice boundaries at 327,680, 360,448 and 393,216.
    const std::string data = sample(300000) + std::string(100000, 'x') + sample(12345);
    std::ostringstream out;
    ASSERT_TRUE(deflateBody(data, out, test::threadedEverywhere()).ok());
    std::istringstream in(out.str());
    std::string back;
    ASSERT_TRUE(inflateBody(in, back).ok());
    EXPECT_TRUE(back == data);
}

TEST(ZlibStream, StreamsThatZlibWroteInflate) {
    // Every book saved before igzip wrote its body with zlib, at any level an older writer chose.
    for (const std::string& data : {ledger(300000), noise(70000), std::string(100000, '\0'),
                                    std::string()}) {
        // The level changes how the data is cut into blocks and matched but not the format, so the
        // inflater must cope with the fastest, the default and the tightest packing, also of an
        // empty body.
        for (int level : {1, 6, 9}) {
            std::istringstream in(zlibCompress(data, level));
            std::string back;
            EXPECT_EQ(inflateStream(in, back), ZlibResult::kStreamEnd) << level;
            EXPECT_TRUE(back == data) << level << " " << data.size();
        }
    }
}

TEST(ZlibStream, TheRestIsLeftWhereverTheStreamEnds) {
    // Stored blocks make the compressed size follow the data's byte for byte, so the end of the
    // stream falls on every position around the end of the first 64 KiB read.
    const std::string tail = "TAIL";
    // In a single stored block the packed size would be n + 11: two bytes of header, five for the
    // block and four of checksum. Then n = 65525 would end right at 65536, and the range leaves
    // room on both sides for writers that use more blocks.
    for (size_t n = 65500; n < 65560; ++n) {
        const std::string data = noise(n, static_cast<uint32_t>(n));
        // Both writers are tried, as they may split the same noise into blocks differently and so
        // end at different positions.
        for (const std::string& packed : {zlibCompress(data, 1), compress(data)}) {
            std::istringstream in(packed + tail);
            std::string back;
            ASSERT_EQ(inflateStream(in, back), ZlibResult::kStreamEnd) << n;
            EXPECT_TRUE(back == data) << n;
            std::string rest;
            std::getline(in, rest);
            EXPECT_EQ(rest, tail) << n << " packed " << packed.size();
        }
    }
}

TEST(ZlibStream, AWrapperZlibWouldRefuseIsRefused) {
    const std::string packed = compress(ledger(5000));
    // The flags given, with the check bits that make the header a multiple of 31 unless told.
    auto withHeader = [&](unsigned cmf, unsigned flags, const std::string& between = "",
                          unsigned checkOffset = 0) {
        // The two header bytes, read as a big-endian number, must divide by 31. 0x78 and 0x00 give
        // 30720, which leaves 30, so 1 is added; a checkOffset of 1 makes that 2 and breaks the
        // rule. The outer modulo turns 31 into 0 when nothing is missing, as for 0x78 and 0x20.
        const unsigned check = (31 - (cmf * 256 + flags) % 31) % 31;
        std::string bad = packed;
        bad[0] = static_cast<char>(cmf);
        bad[1] = static_cast<char>(flags + (check + checkOffset) % 31);
        // Position 2 is right behind the header, where a stream that asks for a preset dictionary
        // carries the dictionary's four-byte id. By default nothing is put in.
        return bad.insert(2, between);
    };
    std::string adler = packed;
    // Just the last checksum byte changes, so all the data inflates before the fault can be found.
    adler.back() ^= 0x01;
    struct Case {
        const char* what;
        std::string packed;
        const char* reason;
    };
    // All but the first header case have valid check bits, so it is the method, the window or the
    // dictionary flag that gets refused. In the last case the header is intact, but the first
    // deflate block has type 3, which the format reserves.
    const Case cases[] = {
        {"check bits", withHeader(0x78, 0x00, "", 1), "(incorrect header check)"},
        {"not deflate", withHeader(0x79, 0x00), "(unknown compression method)"},
        {"64 KiB window", withHeader(0x88, 0x00), "(invalid window size)"},
        {"preset dictionary", withHeader(0x78, 0x20, std::string("\0\0\0\1", 4)),
         "asks for a preset dictionary"},
        {"Adler-32", adler, "(incorrect data check)"},
        {"deflate data", packed.substr(0, 2) + std::string("\xFF\xFF\xFF\xFF", 4) +
                             packed.substr(2), "the compressed body is damaged at byte"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.packed);
        std::string back;
        const Status s = inflateBody(in, back);
        EXPECT_EQ(s.code(), DbResult::DamagedBody) << c.what;
        EXPECT_NE(s.reason().find(c.reason), std::string::npos) << c.what << ": " << s.toString();
        std::istringstream again(c.packed);
        // The second string is not cleared in between, as the code alone is looked at here.
        EXPECT_EQ(inflateStream(again, back), ZlibResult::kDataError) << c.what;
    }
}

// Whatever the threads and slices, the output is one zlib stream that zlib itself reads back:
// slices that reach back across their boundaries, that do not compress at all, that end right
// on a slice boundary or one byte either side.
TEST(ParallelZlibStream, EveryBodyWrittenInflatesWithPlainZlib) {
    // Must match the deflateSlice that threadedEverywhere sets, or the lengths below no longer
    // fall on slice boundaries.
    constexpr size_t kSlice = 32 << 10;
    const std::string bodies[] = {
        ledger(10 * kSlice + 77), noise(3 * kSlice + 5), std::string(5 * kSlice, '\0'),
        ledger(2 * kSlice - 1), ledger(2 * kSlice), ledger(2 * kSlice + 1),
        ledger(kSlice) + noise(kSlice) + ledger(kSlice), std::string(), std::string(1, 'x'),
    };
    // One core is below the minPipelineCores that threadedEverywhere sets, two just reaches it,
    // and eight are more than several of the bodies have slices.
    for (unsigned cores : {1u, 2u, 3u, 8u}) {
        for (const std::string& data : bodies) {
            std::ostringstream out;
            ASSERT_TRUE(deflateBody(data, out, test::threadedEverywhere(cores)).ok());
            const std::string packed = out.str();
            EXPECT_TRUE(zlibInflates(packed, data)) << cores << " cores, " << data.size();
            std::istringstream in(packed);
            std::string back;
            EXPECT_EQ(inflateStream(in, back), ZlibResult::kStreamEnd);
            EXPECT_TRUE(back == data) << cores << " cores, " << data.size();
        }
    }
}

// A stream that takes `room` bytes and then fails.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(size_t room) : room_(room) {}

protected:
    // A write is taken whole or refused whole: with 100 bytes of room, 60 and 30 fit, then 20 is
    // refused, and a later 10 would still fit. Returning less than n makes the ostream set its
    // badbit. The data is not looked at, which is why overflow can pass a null pointer.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        if (static_cast<size_t>(n) > room_) return 0;
        room_ -= static_cast<size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override { return xsputn(nullptr, 1) == 1 ? c : EOF; }

private:
    size_t room_;
};

TEST(ParallelZlibStream, AnOutputThatFailsStopsEverySlice) {
    const std::string data = ledger(40 * (32 << 10));
    // The failure comes at the very start, within the first few bytes, or after up to 20,000 bytes
    // have been accepted, when other slices may already be under way.
    for (size_t room : {size_t{0}, size_t{1}, size_t{100}, size_t{20000}}) {
        FailingBuffer failing(room);
        std::ostream out(&failing);
        // The call has to come back as well as report the failure: a thread left waiting for a
        // writer that has given up would hang the test here.
        EXPECT_EQ(deflateStream(data, out, test::threadedEverywhere(4)), ZlibResult::kWriteFailed)
            << room;
    }
}

TEST(ZlibStream, WriteFailureIsReported) {
    std::ostringstream out;
    // With badbit already set the ostream passes nothing on to its buffer, so here the failure
    // must be seen from the stream's state.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(deflateStream(sample(10), out), ZlibResult::kWriteFailed);
}

}  // namespace
}  // namespace moxel::format
