#pragma once
// The system clipboard. An item is a list of (type, bytes); types are MIME types or other
// target names, in the order the owner offers them. X11 has at most one item; an empty
// list means the clipboard has no content (no owner).
// changeCount() grows with every change of the clipboard's content or owner, ours included.
// Thread-safe; blocking (the Qt implementation hops to the GUI thread and waits).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlovo {

struct ClipboardItem {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> representations;
    bool operator==(const ClipboardItem&) const = default;

    bool hasType(const std::string& type) const {
        for (const auto& [t, bytes] : representations)
            if (t == type) return true;
        return false;
    }
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::int64_t changeCount() const = 0;
    // Every item with every type whose bytes could be read (protocol targets left out).
    virtual std::vector<ClipboardItem> items() const = 0;
    // Only the type names, without reading any bytes.
    virtual std::vector<std::vector<std::string>> itemTypes() const = 0;
    // Replaces the content; returns the new change count.
    virtual std::int64_t write(const std::vector<ClipboardItem>& items) = 0;
    virtual std::int64_t clear() = 0;
    // Whether the content now is what this process wrote (on X11: we own the selection).
    virtual bool ownsClipboard() const = 0;
    // How often another application has read the content we wrote, summed over every
    // write: it grows when a paste reached the clipboard. nullopt where this cannot be seen.
    virtual std::optional<std::int64_t> readsOfOwnContent() const { return std::nullopt; }
};

}  // namespace parlovo
