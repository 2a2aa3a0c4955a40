#pragma once
// One clipboard item as bytes, to hand it to another process: per type, a length-prefixed
// name and length-prefixed bytes (lengths as 8 bytes, little-endian). Pure; any thread.
#include <optional>
#include <string>

#include "platform/Clipboard.h"

namespace parlovo {

class ClipboardItemCodec {
public:
    static std::string encode(const ClipboardItem& item);
    // Nothing for truncated or malformed input.
    static std::optional<ClipboardItem> decode(const std::string& bytes);
};

}  // namespace parlovo
