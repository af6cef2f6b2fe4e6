// The server's readers of JSON bodies: they keep what a request means and refuse, at a cost of
// nothing but the text, what nests or counts past a request's shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "BoundedJson.h"
#include "SyncRequest.h"

namespace {

using namespace moxelserver;

TEST(RequestBodyTest, BoundedParsingKeepsRequestsAndRefusesFloods) {
    const JsonLimits limits{3, 12};
    struct Case {
        std::string text;
        bool parsed;
    };
    const Case cases[] = {
        {R"({"password":"x","currencies":["EUR","USD"]})", true},
        {R"([[[1]]])", true},
        {R"([[[[1]]]])", false},                     // one level too deep
        {R"([1,2,3,4,5,6,7,8,9,10,11])", true},      // twelve values with the array
        {R"([1,2,3,4,5,6,7,8,9,10,11,12])", false},  // thirteen
        {std::string(1 << 20, '['), false},          // a flood of openings
        {R"({"a":)", false},                         // no JSON
        {"", false},
    };
    for (const Case& c : cases) {
        const auto tree = parseBounded(c.text, limits);
        EXPECT_EQ(tree.has_value(), c.parsed) << c.text.substr(0, 40);
        if (tree) {
            EXPECT_EQ(*tree, nlohmann::json::parse(c.text));
        }
    }
}

TEST(RequestBodyTest, SyncRequestsReadWithoutATree) {
    struct Case {
        std::string body;
        bool read;
        std::vector<uint64_t> held;
        std::optional<int64_t> since;
    };
    const Case cases[] = {
        {R"({"files":["7","3","7"],"timestamp":"1700000000000"})", true, {3, 7}, 1700000000000},
        {R"({"files":[],"timestamp":""})", true, {}, std::nullopt},
        // Members of other kinds are passed over, as elements that are no stamps.
        {R"({"files":[1,{},"x","-4","5",["6"]],"timestamp":5})", true, {5}, std::nullopt},
        {R"({"timestamp":"-12","files":"3"})", true, {}, -12},
        {R"({"extra":{"files":["9"]},"files":["8"]})", true, {8}, std::nullopt},
        {R"(["files",["1"]])", true, {}, std::nullopt},
        {R"({"timestamp":"5","timestamp":{"a":1}})", true, {}, std::nullopt},
        {"no json", false, {}, std::nullopt},
        {std::string(1 << 20, '['), false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SyncRequest> request = readSyncRequest(c.body);
        ASSERT_EQ(request.has_value(), c.read) << c.body.substr(0, 40);
        if (!request)
            continue;
        EXPECT_EQ(request->held, c.held) << c.body;
        EXPECT_EQ(request->since, c.since) << c.body;
    }
}

// A body read as it arrives, in pieces of any size: the same request as read whole, and a flood
// of openings refused where it passes a request's depth, with nothing after that kept.
TEST(RequestBodyTest, SyncRequestsAreRefusedWhereTheyNestTooDeep) {
    struct Case {
        std::string body;
        bool read;
        size_t most;  // bytes kept at most
    };
    const std::string flood(4 << 20, '[');
    const Case cases[] = {
        {R"({"files":["7","3"],"timestamp":"1700000000000"})", true, 64},
        // Openings inside texts do not nest.
        {R"({"files":["[[[[[[[[[[[[","\"[[[[[[[[[[","5"],"timestamp":"}}}}"})", true, 64},
        {R"({"a":[[[[[[[1]]]]]]],"files":["5"]})", true, 64},
        {R"({"a":[[[[[[[[1]]]]]]]],"files":["5"]})", false, 64},
        {flood, false, 8},
        {"[" + std::string(1 << 20, ' ') + std::string(20, '['), false, (1 << 20) + 8},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {size_t{1}, size_t{5}, size_t{16384}}) {
            SyncRequestReader reader(c.body.size());
            size_t at = 0;
            bool taking = true;
            while (taking && at < c.body.size()) {
                const size_t size = std::min(piece, c.body.size() - at);
                taking = reader.take(c.body.data() + at, size);
                at += size;
            }
            EXPECT_LE(reader.kept(), c.most) << c.body.substr(0, 40) << " in pieces of " << piece;
            const std::optional<SyncRequest> request = reader.finish();
            ASSERT_EQ(request.has_value(), c.read) << c.body.substr(0, 40);
            if (!request)
                continue;
            const std::optional<SyncRequest> whole = readSyncRequest(c.body);
            ASSERT_TRUE(whole);
            EXPECT_EQ(request->held, whole->held);
            EXPECT_EQ(request->since, whole->since);
        }
    }
}

}  // namespace
