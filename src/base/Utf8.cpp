/*
 * Converts text between UTF-8, UTF-16 and code points, keeping no state between calls. The rules
 * for valid UTF-8 sit in decodeOne alone: isValid, toUtf16Lossy and sanitize step through their
 * input by the length it returns, so a change there alters what all three accept.
 */
#include "base/Utf8.h"

namespace parlovo::utf8 {

std::optional<Decoded> decodeOne(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length;
    char32_t cp;
    char32_t min;
    // The lead byte gives the length, and min is the smallest value that needs it: C0 80 decodes
    // to 0, below 0x80, and is refused as overlong. A stray continuation byte matches no branch.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Well-formed bits can still give a forbidden value: ED A0 80 yields the surrogate 0xD800, F4
    // 90 80 80 yields 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

bool isValid(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto d = decodeOne(bytes.substr(i));
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::u16string toUtf16Lossy(std::string_view bytes) {
    std::u16string out;
    // Enough without regrowth: four bytes give at most two units, and a bad byte gives one.
    out.reserve(bytes.size());
    forEachCodePointLossy(bytes, [&](char32_t cp) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    });
    return out;
}

std::vector<char32_t> codePointsOf(std::u16string_view units) {
    std::vector<char32_t> out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // A high surrogate at the very end fails the bounds test and falls to the replacement
        // branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        out.push_back(cp);
    }
    return out;
}

// Does not check cp: a surrogate or a value past U+10FFFF would be written as invalid UTF-8.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string sanitize(std::string_view bytes) {
    if (isValid(bytes)) return std::string(bytes);
    std::string out;
    // Each replaced byte grows to three, so the spare 8 covers four of them before the string must
    // reallocate.
    out.reserve(bytes.size() + 8);
    forEachCodePointLossy(bytes, [&](char32_t cp) { appendUtf8(out, cp); });
    return out;
}

}  // namespace parlovo::utf8
