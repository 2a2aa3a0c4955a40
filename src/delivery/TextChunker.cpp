/*
 * Converts text to UTF-16 and cuts it into short runs, moving a cut back one unit where a high
 * surrogate would end the run.
 */
#include "delivery/TextChunker.h"

#include "base/Utf8.h"

namespace parlovo {

namespace {

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

std::u16string utf8ToUtf16(const std::string& utf8) { return utf8::toUtf16Lossy(utf8); }

std::vector<std::u16string> chunkUtf16(const std::u16string& units, std::size_t maxUnits) {
    std::vector<std::u16string> chunks;
    if (maxUnits == 0) maxUnits = 1;
    const std::size_t n = units.size();
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = std::min(n, start + maxUnits);
        // With 25 units, maxUnits 20 and a high surrogate at index 19, the chunks hold 19 and 6
        // units.
        if (start + maxUnits < n && isHighSurrogate(units[end - 1])) --end;
        // With maxUnits 1 the step back would leave end at start and the loop would never advance.
        if (end <= start) end = start + 1;
        chunks.push_back(units.substr(start, end - start));
        start = end;
    }
    return chunks;
}

}  // namespace parlovo
