/*
 * Checks how a transcript entry words its age and how a list of entries is turned into JSON and
 * back. The age test runs a table of elapsed times against a fixed present. The JSON tests mostly
 * encode a list and decode the result, while two tables feed hand-written JSON to the decoder to
 * mark what it tolerates and what it refuses.
 */
#include "history/TranscriptEntry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace parlovo {
namespace {

// Units are cut off, not rounded: 3599 seconds are 59.98 minutes and read as 59m. A negative
// elapsed time is a timestamp ahead of the present. For 1e300 the true day count would be about
// 1e295, so the expected text shows a cap at 1e15 days.
TEST(TranscriptEntryTimeAgo, ReadsWholeUnitsAtEachBoundaryAndJustNowForTheFuture) {
    const struct {
        double elapsed;
        const char* text;
    } cases[] = {
        {0, "just now"},     {59.9, "just now"},
        {60, "1m ago"},      {3599, "59m ago"},
        {3600, "1h ago"},    {86399, "23h ago"},
        {86400, "1d ago"},   {10 * 86400 + 5, "10d ago"},
        {-3600, "just now"}, {1e300, "1000000000000000d ago"},
    };
    const double now = 760000000.0;
    for (const auto& c : cases) {
        TranscriptEntry e{"t", now - c.elapsed, 0, false};
        EXPECT_EQ(e.timeAgo(now), c.text) << "elapsed " << c.elapsed;
    }
}

// The numbers are ones that a shortened decimal form would change: 0.1 + 0.2 needs 17 significant
// digits, nextafter gives the double just below 760000000, and 5e-324 and DBL_MAX are the smallest
// and largest positive doubles.
TEST(TranscriptEntryJson, NumbersReadBackToTheSameDoubleAndTextIsKept) {
    const std::vector<TranscriptEntry> list = {
        {"Grüße — 你好 🎉 \"quoted\"\n\ttab", 760000000.1 + 1.0 / 3.0, 0.1 + 0.2, true},
        {"", std::nextafter(760000000.0, 0.0), 0, false},
        {"tiny", 5e-324, DBL_MAX, false},
        {"negative", -978307200.123456789, 12345678.000000001, true},
    };

    const auto decoded = decodeTranscriptEntries(encodeTranscriptEntries(list));

    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, list);
}

TEST(TranscriptEntryJson, EmptyListIsTheTwoByteArray) { EXPECT_EQ(encodeTranscriptEntries({}), "[]"); }

// The bytes ff and fe never occur in UTF-8. Each one becomes its own U+FFFD, encoded as ef bf bd,
// so two bad bytes give two marks and the text around them stays.
TEST(TranscriptEntryJson, TextThatIsNotUtf8StillSavesTheWholeList) {
    const std::vector<TranscriptEntry> list = {{std::string("ok \xff\xfe end"), 2, 0, false}, {"next", 1, 0, true}};

    const auto decoded = decodeTranscriptEntries(encodeTranscriptEntries(list));

    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0].text, "ok \xef\xbf\xbd\xef\xbf\xbd end");
    EXPECT_EQ((*decoded)[1], list[1]);
}

// JSON has no way to write NaN or infinity, and one unreadable number would cost the whole list
// when it is loaded.
TEST(TranscriptEntryJson, NonFiniteDurationIsWrittenAsZeroSoTheListStaysReadable) {
    const auto decoded =
        decodeTranscriptEntries(encodeTranscriptEntries({{"a", 1, NAN, false}, {"b", 0, INFINITY, false}}));

    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)[0].durationSeconds, 0);
    EXPECT_EQ((*decoded)[1].durationSeconds, 0);
}

// A missing or null "pinned" means false, members may come in any order, unknown ones are skipped,
// and exponents are read, so -3e2 becomes -300.
TEST(TranscriptEntryJson, DecodesLenientFormsOfValidEntries) {
    const struct {
        const char* json;
        TranscriptEntry expected;
    } cases[] = {
        {R"([{"text":"a","timestamp":1.5,"durationSeconds":2}])", {"a", 1.5, 2, false}},
        {R"([{"text":"a","timestamp":1.5,"durationSeconds":2,"pinned":null}])", {"a", 1.5, 2, false}},
        {R"([{"pinned":true,"durationSeconds":0,"timestamp":7,"text":"b","extra":{"x":[1,2]}}])", {"b", 7, 0, true}},
        {R"( [ {"text":"c","timestamp":-3e2,"durationSeconds":1e-3,"pinned":false} ] )", {"c", -300, 0.001, false}},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeTranscriptEntries(c.json);
        ASSERT_TRUE(decoded) << c.json;
        EXPECT_EQ(*decoded, std::vector<TranscriptEntry>{c.expected}) << c.json;
    }
}

// A valid entry comes first in most cases, so a decoder that returned the readable part would
// fail. Null is refused for the duration although it is accepted for "pinned". The last cases
// break the outer array: a bare object, a missing bracket, empty input, trailing text, and an
// array inside a string.
TEST(TranscriptEntryJson, OneBadEntryMakesTheWholeListUnreadable) {
    const char* good = R"({"text":"ok","timestamp":1,"durationSeconds":0})";
    const std::string cases[] = {
        std::string("[") + good + R"(,{"text":"a","timestamp":"1","durationSeconds":0}])",
        std::string("[") + good + R"(,{"timestamp":1,"durationSeconds":0}])",
        std::string("[") + good + R"(,{"text":"a","durationSeconds":0}])",
        std::string("[") + good + R"(,{"text":"a","timestamp":1}])",
        std::string("[") + good + R"(,{"text":5,"timestamp":1,"durationSeconds":0}])",
        std::string("[") + good + R"(,{"text":"a","timestamp":1,"durationSeconds":null}])",
        std::string("[") + good + R"(,{"text":"a","timestamp":1,"durationSeconds":0,"pinned":1}])",
        std::string("[") + good + R"(,{"text":"a","timestamp":1,"durationSeconds":0,"pinned":"true"}])",
        std::string("[") + good + ",[]]",
        std::string("[") + good + ",null]",
        good,
        std::string("[") + good,
        "",
        "[]x",
        "\"[]\"",
    };
    for (const auto& c : cases) EXPECT_FALSE(decodeTranscriptEntries(c)) << c;
}

}  // namespace
}  // namespace parlovo
