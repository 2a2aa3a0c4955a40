/*
 * Writes an item's representations one after another with no count or end mark, so decode() reads
 * until the input is used up and keeps their order. Empty input therefore gives an item without
 * representations, not a failure.
 */
#include "platform/ClipboardItemCodec.h"

namespace parlovo {

namespace {

void putNumber(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool getNumber(const std::string& in, std::size_t& pos, std::uint64_t& v) {
    // Callers keep pos <= in.size(), so the unsigned subtraction cannot wrap.
    if (in.size() - pos < 8) return false;
    v = 0;
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending over the higher
    // ones.
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += 8;
    return true;
}

}  // namespace

std::string ClipboardItemCodec::encode(const ClipboardItem& item) {
    std::string out;
    for (const auto& [type, bytes] : item.representations) {
        putNumber(out, type.size());
        out += type;
        putNumber(out, bytes.size());
        out.append(bytes.begin(), bytes.end());
    }
    return out;
}

std::optional<ClipboardItem> ClipboardItemCodec::decode(const std::string& in) {
    ClipboardItem item;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::uint64_t n = 0;
        // Comparing n with the bytes left, rather than pos + n with the size, keeps a huge length
        // from overflowing.
        if (!getNumber(in, pos, n) || in.size() - pos < n) return std::nullopt;
        std::string type = in.substr(pos, n);
        pos += n;
        if (!getNumber(in, pos, n) || in.size() - pos < n) return std::nullopt;
        const auto begin = in.begin() + static_cast<std::ptrdiff_t>(pos);
        item.representations.emplace_back(type,
                                          std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(n)));
        pos += n;
    }
    return item;
}

}  // namespace parlovo
