#include "delivery/TextCleaner.h"

namespace parlovo {

std::string TextCleaner::clean(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '\n' || b == '\t') {
            out.push_back(static_cast<char>(b));
        } else if (b < 0x20 || b == 0x7F) {
            // dropped; a carriage return before a line feed leaves just the line feed
        } else if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080-U+009F are encoded C2 80 - C2 9F; 0xC2 is never a continuation byte.
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

}  // namespace parlovo
