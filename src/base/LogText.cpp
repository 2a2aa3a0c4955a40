#include "base/LogText.h"

#include <cstdint>
#include <cstdio>

#include "base/GraphemeText.h"

namespace parlovo {

namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when invalid.
std::size_t decodeOne(const std::string& s, std::size_t i, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t length;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool needsEscape(std::uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string escape(std::uint32_t cp) {
    switch (cp) {
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            break;
    }
    char buf[12];
    if (cp < 0x80)
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
    else
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
    return buf;
}

}  // namespace

std::string cleanLogText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t cp = 0;
        const std::size_t length = decodeOne(text, i, cp);
        if (length == 0) {
            // One replacement per maximal invalid byte: the next byte starts afresh.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (needsEscape(cp))
            out += escape(cp);
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string describeDictatedText(const std::string& text, bool logTranscripts) {
    if (logTranscripts) return text;
    const std::size_t n = graphemeCount(text);
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

}  // namespace parlovo
