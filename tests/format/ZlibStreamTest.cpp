#include "ZlibStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "format/Threaded.h"

namespace moxel::format {
namespace {

std::string sample(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7919) % 251));
    return s;
}

std::string compress(const std::string& data) {
    std::ostringstream out;
    EXPECT_EQ(deflateStream(data, out), 0);
    return out.str();
}

TEST(ZlibStream, RoundTripAcrossChunkSizes) {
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
    while (data.size() < 20 * 1024 * 1024 + 12345) {
        data += phrase;
        data += std::to_string(data.size() % 9973);
    }
    const std::string packed = compress(data);
    EXPECT_LT(packed.size(), data.size() / 4);
    // zlib's own one-shot inflater checks the header and the Adler-32 of the whole.
    std::string back(data.size(), '\0');
    uLongf length = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(length, data.size());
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
        for (size_t limit : {n - 1, n, n + 1}) {
            std::istringstream in(packed);
            std::string back;
            const Status s = inflateBody(in, back, limit);
            if (limit < n) {
                EXPECT_EQ(s.code(), DbResult::DamagedBody) << n << " " << limit;
                EXPECT_NE(s.reason().find("beyond " + byteCount(limit) + " bytes, the most"),
                          std::string::npos)
                    << s.toString();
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
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "TAIL");
}

TEST(ZlibStream, CutShortOrCorruptIsNeverTheEnd) {
    const std::string packed = compress(sample(300000));
    for (size_t cut : {size_t{0}, size_t{2}, packed.size() / 2, packed.size() - 1}) {
        std::istringstream in(packed.substr(0, cut));
        std::string back;
        const int r = inflateStream(in, back);
        EXPECT_TRUE(r == ZlibResult::kOk || r == ZlibResult::kBufError) << cut << ": " << r;
    }
    std::string corrupt = packed;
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

    std::string zeros(48 << 20, '\0');
    const std::string bomb = compress(zeros);
    zeros = std::string();
    std::istringstream in(bomb);
    std::string out;
    const Status s = inflateBody(in, out);
    EXPECT_EQ(s.code(), DbResult::DamagedBody);
    EXPECT_NE(s.reason().find("the body inflates beyond"), std::string::npos) << s.toString();
    EXPECT_LT(*s.offset(), bomb.size() / 2);  // refused long before its end
    EXPECT_LT(out.size(), size_t{16} << 20);
    std::istringstream again(bomb);
    out.clear();
    EXPECT_EQ(inflateStream(again, out), ZlibResult::kDataError);
}

TEST(ZlibStream, InflateAppendsToWhatIsThere) {
    const std::string data = sample(1000);
    std::istringstream in(compress(data));
    std::string out = "head:";
    ASSERT_TRUE(inflateBody(in, out).ok());
    EXPECT_EQ(out, "head:" + data);
}

TEST(ParallelZlibStream, SlicesOfASmallBodyFormOneStream) {
    const std::string data = sample(300000) + std::string(100000, 'x') + sample(12345);
    std::ostringstream out;
    ASSERT_TRUE(deflateBody(data, out, test::threadedEverywhere()).ok());
    std::istringstream in(out.str());
    std::string back;
    ASSERT_TRUE(inflateBody(in, back).ok());
    EXPECT_TRUE(back == data);
}

TEST(ZlibStream, WriteFailureIsReported) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(deflateStream(sample(10), out), ZlibResult::kWriteFailed);
}

}  // namespace
}  // namespace moxel::format
