#pragma once
// The system clipboard. Items are lists of (type, bytes); types are MIME types or other
// target names. changeCount() grows with every change of the clipboard's content or owner.
// Thread-safe (the Qt implementation hops to the GUI thread and blocks until done).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace parlovo {

struct ClipboardItem {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> representations;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::int64_t changeCount() const = 0;
    virtual std::vector<ClipboardItem> items() const = 0;
    // Replaces the content; returns the new change count.
    virtual std::int64_t write(const std::vector<ClipboardItem>& items) = 0;
    virtual std::int64_t clear() = 0;
};

}  // namespace parlovo
