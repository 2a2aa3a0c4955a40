#include "base/LogText.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

TEST(LogText, CleaningGivesOneValidUtf8Line) {
    struct Case {
        std::string in;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"Größe 你好 🎉", "Größe 你好 🎉"},
        // Line breaks and tabs, the ways to forge a line or a column.
        {"one\ntwo", "one\\ntwo"},
        {"one\r\ntwo\tthree", "one\\r\\ntwo\\tthree"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"esc\x1b[31mred", "esc\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        // C1 controls (NEL is a line break for some readers), line and paragraph separators,
        // and the bidirectional overrides that reorder what a reader sees.
        {"nel\xC2\x85", "nel\\u0085"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
        {"rlo\xE2\x80\xAEtxt.exe", "rlo\\u202Etxt.exe"},
        {"isolate\xE2\x81\xA6x\xE2\x81\xA9", "isolate\\u2066x\\u2069"},
        // Invalid UTF-8: one U+FFFD per bad byte, the valid text around it kept.
        {"Caf\xE9", "Caf\xEF\xBF\xBD"},  // Latin-1 é
        {"a\xFF\xFE"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"cut\xE4\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},                            // truncated 你
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\xEF\xBF\xBD stays", "\xEF\xBF\xBD stays"},
        // A backslash is kept as it is.
        {"C:\\path", "C:\\path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanLogText(c.in), c.expected) << c.in;
        // Cleaning twice changes nothing: the journal cleans what the diagnostic log cleaned.
        EXPECT_EQ(cleanLogText(c.expected), c.expected) << c.in;
    }
}

TEST(LogText, DictatedTextIsItsLengthUnlessTheUserAskedForIt) {
    struct Case {
        std::string text;
        bool logTranscripts;
        std::string expected;
    };
    const Case cases[] = {
        {"Hello world", false, "11 characters"},
        {"é", false, "1 character"},
        {"", false, "0 characters"},
        {"👨‍👩‍👧 ok", false, "4 characters"},  // a family emoji is one character
        {"Hello world", true, "Hello world"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeDictatedText(c.text, c.logTranscripts), c.expected) << c.text;
}

}  // namespace
}  // namespace parlovo
