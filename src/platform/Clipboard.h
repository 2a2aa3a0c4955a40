#pragma once
// The system clipboard. An item is a list of (type, bytes); types are MIME types or other
// target names, in the order the owner offers them. X11 has at most one item; an empty
// list means the clipboard has no content (no owner).
// changeCount() grows with every change of the clipboard's content or owner, ours included.
// Thread-safe; blocking (the Qt implementation hops to the GUI thread and waits).
#include <cstdint>
#include <functional>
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
    // `onRead(type)` is called each time another application has been handed the content
    // this process wrote, in `type`, once the last byte has gone out (an incremental
    // transfer counts when it ends). Any thread; keep it short. Reads by this process do
    // not count. A back-end that cannot see reads never calls it: whoever waits for a read
    // then waits until its own time limit.
    virtual void setOnContentRead(std::function<void(const std::string& type)> onRead) { (void)onRead; }
};

}  // namespace parlovo
