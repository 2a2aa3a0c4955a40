/*
 * Checks strict UTF-8 validation, the repair of bad bytes and the lossy conversion to UTF-16,
 * using a table of good and broken byte strings.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace parlovo {
namespace {

struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string sanitized;
};

TEST(Utf8Test, ValidatesStrictlyAndReplacesEachBadByteWithTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ascii", "plain", true, "plain"},
        {"two, three and four bytes", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
         "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         false, "a" + fffd + "b"},
        {"truncated at the end", "a\xE2\x82", false, "a" + fffd + fffd},
        {"overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"Latin-1 byte", "caf\xE9", false, "caf" + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::isValid(c.bytes), c.valid) << c.name;
        EXPECT_EQ(utf8::sanitize(c.bytes), c.sanitized) << c.name;
        // Repaired text must itself pass validation, also when one broken sequence turns into
        // several replacement characters, as the three surrogate bytes do.
        EXPECT_TRUE(utf8::isValid(utf8::sanitize(c.bytes))) << c.name;
    }
}

TEST(Utf8Test, LossyUtf16KeepsAstralCharactersAsSurrogatePairs) {
    // Four units result: a, the pair D83D DE00 for U+1F600, and FFFD for the stray byte FF.
    EXPECT_EQ(utf8::toUtf16Lossy("a\xF0\x9F\x98\x80\xFF"), std::u16string(u"a\U0001F600\uFFFD"));
}

}  // namespace
}  // namespace parlovo
