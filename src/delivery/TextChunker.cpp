#include "delivery/TextChunker.h"

namespace parlovo {

namespace {

void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

std::u16string utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        int extra;
        char32_t cp;
        char32_t min;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
            min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (; j < n && j <= i + static_cast<std::size_t>(extra); ++j) {
            if ((s[j] & 0xC0) != 0x80) break;
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (j != i + 1 + static_cast<std::size_t>(extra) || cp < min || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Overlong forms, surrogates and truncated sequences are not text: replace the
            // lead byte and resynchronise on the next one.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        appendCodePoint(out, cp);
        i = j;
    }
    return out;
}

std::vector<std::u16string> chunkUtf16(const std::u16string& units, std::size_t maxUnits) {
    std::vector<std::u16string> chunks;
    if (maxUnits == 0) maxUnits = 1;
    const std::size_t n = units.size();
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = std::min(n, start + maxUnits);
        if (start + maxUnits < n && isHighSurrogate(units[end - 1])) --end;
        if (end <= start) end = start + 1;
        chunks.push_back(units.substr(start, end - start));
        start = end;
    }
    return chunks;
}

}  // namespace parlovo
