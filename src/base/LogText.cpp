/*
 * Prepares text for the log, either cleaned or reduced to its length. Cleaning decodes one code
 * point at a time, then copies its bytes or appends an escape.
 */
#include "base/LogText.h"

#include <cstdint>
#include <cstdio>

#include "base/GraphemeText.h"
#include "base/Utf8.h"

namespace parlovo {

namespace {

bool needsEscape(std::uint32_t cp) {
    // The last two ranges are the bidirectional embeddings, overrides and isolates, which could
    // make a line display in a different order from its bytes.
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
    // Only a starting size: an escape can be longer than its source.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = utf8::decodeOne(std::string_view(text).substr(i));
        if (!decoded) {
            // One replacement per maximal invalid byte: the next byte starts afresh.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (needsEscape(decoded->codePoint))
            out += escape(decoded->codePoint);
        else
            out.append(text, i, decoded->length);
        i += decoded->length;
    }
    return out;
}

std::string describeDictatedText(const std::string& text, bool logTranscripts) {
    if (logTranscripts) return text;
    const std::size_t n = graphemeCount(text);
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

}  // namespace parlovo
