/*
 * Checks that text is counted and cut by user-perceived characters, not by bytes or code points,
 * and that the three dots come on top of the limit and only when something was cut.
 */
#include "base/GraphemeText.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

TEST(GraphemeText, CutsByUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string sixty(60, 'a');
    const Case cases[] = {
        {sixty, 60, sixty},                // exactly at the limit: whole
        {sixty + "b", 60, sixty + "..."},  // one more: cut
        {"e\xCC\x81"
         "e\xCC\x81"
         "x",
         2,
         "e\xCC\x81"
         "e\xCC\x81..."},  // e + combining acute stays whole
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!", 1,
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7..."},  // family emoji is one
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1,
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA..."},  // flags
        {"", 0, ""},
        {"abc", 0, "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateGraphemes(c.text, c.limit), c.expected) << c.text;
    // Twelve bytes and five code points make three characters: e with its accent, one flag built
    // from two regional indicators, and x.
    EXPECT_EQ(graphemeCount("e\xCC\x81\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAx"), 3u);
}

}  // namespace
}  // namespace parlovo
