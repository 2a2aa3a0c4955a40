#pragma once
// Delivers text into the frontmost application (typing or clipboard paste). Main thread;
// the work itself runs on the delivery queue.
#include <functional>
#include <string>

#include "platform/Workspace.h"

namespace parlovo {

class ClipboardManager {
public:
    virtual ~ClipboardManager() = default;
    virtual void storeTranscript(const std::string& text) = 0;
    // Delivers the stored transcript with pasteText when it is present and not empty.
    virtual void pasteStoredTranscript() = 0;
    virtual void pasteText(const std::string& text) = 0;

    // A part of the transcript delivered while the user still speaks ("Type as I speak"):
    // like pasteText (same route rules, guards and ledger), but only into `target`. When
    // the delivery queue gets to it and `target` is not the focused window, nothing is
    // typed. `done` runs on the delivery queue with the outcome.
    enum class LiveOutcome { Delivered, NotFocused, Failed };
    virtual void pasteTextInto(const std::string& text, const AppIdentity& target,
                               std::function<void(LiveOutcome)> done) = 0;
};

}  // namespace parlovo
