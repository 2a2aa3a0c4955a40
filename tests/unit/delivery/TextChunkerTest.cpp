/*
 * Checks the two steps that prepare text for typing: utf8ToUtf16 decodes it, and chunkUtf16 cuts
 * the result into short pieces. The cut must not separate a surrogate pair, and malformed input
 * must still decode to something.
 */
#include "delivery/TextChunker.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

const std::u16string kEmoji = u"\U0001F389";  // a surrogate pair
// The first unit of kEmoji: 0x1F389 - 0x10000 = 0xF389, whose upper bits 0x3C added to 0xD800 give
// 0xD83C. Its low half is 0xDF89.
const char16_t kHigh = 0xD83C;

std::u16string repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

struct ChunkCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> chunks;
};

TEST(TextChunker, CutsIntoChunksOfAtMostTwentyUnitsWithoutSplittingPairs) {
    // With 19 letters before the emoji, a cut at 20 would split the pair, so that chunk ends at
    // 19. Eleven emoji are 22 units, cut into 20 and 2.
    const std::vector<ChunkCase> cases = {
        {"empty", u"", {}},
        {"exactly twenty", repeat(u'a', 20), {repeat(u'a', 20)}},
        {"twenty-one", repeat(u'a', 21), {repeat(u'a', 20), u"a"}},
        {"pair straddling unit twenty", repeat(u'a', 19) + kEmoji + u"b", {repeat(u'a', 19), kEmoji + u"b"}},
        {"pair ending exactly at twenty", repeat(u'a', 18) + kEmoji + u"b", {repeat(u'a', 18) + kEmoji, u"b"}},
        {"last chunk ending in a high surrogate is sent whole",
         repeat(u'a', 19) + std::u16string(1, kHigh),
         {repeat(u'a', 19) + std::u16string(1, kHigh)}},
        {"final chunk after a full one ends in a high surrogate",
         repeat(u'a', 20) + std::u16string(1, kHigh),
         {repeat(u'a', 20), std::u16string(1, kHigh)}},
        {"emoji only",
         kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji,
         {kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji + kEmoji, kEmoji}},
    };
    for (const auto& c : cases) EXPECT_EQ(chunkUtf16(c.text), c.chunks) << c.name;
}

// Holding back the high surrogate would leave an empty chunk here and no progress, so with a limit
// of one the pair is split.
TEST(TextChunker, ChunkOfOneUnitStillAdvancesAtAHighSurrogate) {
    EXPECT_EQ(chunkUtf16(kEmoji + u"x", 1), (std::vector<std::u16string>{std::u16string(1, kHigh), u"\xDF89", u"x"}));
}

TEST(TextChunker, ConvertsUtf8ToUtf16AndReplacesInvalidSequences) {
    // One U+FFFD stands for each rejected byte, and decoding goes on at the next. Literals are
    // split where a following letter would be read as part of the hex escape.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"plain ASCII\n", u"plain ASCII\n"},
        {"caf\xC3\xA9 stra\xC3\x9F"
         "e",
         u"café straße"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", u"你好"},
        {"\xF0\x9F\x8E\x89", kEmoji},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                            // byte that never starts a sequence
        {"a\xC3", u"a\uFFFD"},                    // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8ToUtf16(in), out) << in;
}

}  // namespace
}  // namespace parlovo
