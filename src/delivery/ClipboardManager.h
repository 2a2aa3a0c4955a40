#pragma once
// Delivers text into the frontmost application (typing or clipboard paste). Main thread;
// the work itself runs on the delivery queue.
// On Linux: "ClipboardManager" is all of text delivery (typing first, the clipboard paste where
// typing does not fit), not a clipboard-manager daemon (that is ClipboardKeeper::ClipboardDaemon).
#include <string>

namespace parlovo {

class ClipboardManager {
public:
    virtual ~ClipboardManager() = default;
    virtual void storeTranscript(const std::string& text) = 0;
    // Delivers the stored transcript with pasteText when it is present and not empty.
    virtual void pasteStoredTranscript() = 0;
    virtual void pasteText(const std::string& text) = 0;
};

}  // namespace parlovo
