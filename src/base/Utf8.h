#pragma once
// UTF-8 decoding in one place: strict validation (no overlong forms, surrogates or values
// past U+10FFFF) and lossy decoding that replaces each bad byte with U+FFFD and resumes on
// the next one. Pure functions, any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlovo::utf8 {

// The code point at the start of `bytes` and its length in bytes, or nothing when the
// sequence there is not valid UTF-8 (bytes empty included).
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};
std::optional<Decoded> decodeOne(std::string_view bytes);

bool isValid(std::string_view bytes);

// Calls fn(codePoint) for each code point; a bad byte gives U+FFFD.
template <typename Fn>
void forEachCodePointLossy(std::string_view bytes, Fn fn) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (auto d = decodeOne(bytes.substr(i))) {
            fn(d->codePoint);
            i += d->length;
        } else {
            fn(char32_t{0xFFFD});
            ++i;
        }
    }
}

std::u16string toUtf16Lossy(std::string_view bytes);
// The code points of UTF-16 text; a lone surrogate gives U+FFFD.
std::vector<char32_t> codePointsOf(std::u16string_view units);
// The same text with every bad byte replaced by U+FFFD: always valid UTF-8.
std::string sanitize(std::string_view bytes);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace parlovo::utf8
