/*
 * Table of inputs and outputs for TextCleaner::clean, which removes control characters from UTF-8
 * text and leaves the other bytes as they are, even malformed ones.
 */
#include "delivery/TextCleaner.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

struct CleanCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(TextCleaner, StripsControlCharactersButKeepsLineFeedTabAndText) {
    // C1 controls are two bytes in UTF-8, C2 80 to C2 9F, and go as a pair; C2 A0 lies just above
    // the range and stays, as does a C2 without such a partner. The NUL case passes its length, 7,
    // because a plain literal would end at the zero byte.
    const std::vector<CleanCase> cases = {
        {"plain text", "Hello, world", "Hello, world"},
        {"empty", "", ""},
        {"line feed and tab kept", "a\nb\tc\n", "a\nb\tc\n"},
        {"CR LF becomes one line feed", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"lone carriage return dropped", "a\rb", "ab"},
        {"escape sequence loses its ESC", "x\x1b[201~y", "x[201~y"},
        {"bell, backspace, NUL",
         std::string("a\x07"
                     "b\x08"
                     "c\0d",
                     7),
         "abcd"},
        {"other C0 (Ctrl+D, Ctrl+C, Ctrl+Z, form feed)",
         "\x04\x03\x1a\x0c"
         "end",
         "end"},
        {"DEL",
         "a\x7f"
         "b",
         "ab"},
        {"C1 CSI U+009B",
         "a\xc2\x9b"
         "31mb",
         "a31mb"},
        {"C1 range ends",
         "\xc2\x80"
         "x\xc2\x9f",
         "x"},
        {"no-break space U+00A0 kept",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
        {"accents, CJK, emoji kept", "caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89",
         "caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89"},
        {"invalid UTF-8 passes through",
         "a\xff\xc2"
         "b",
         "a\xff\xc2"
         "b"},
        {"lead byte C2 at the end kept", "a\xc2", "a\xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCleaner::clean(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace parlovo
