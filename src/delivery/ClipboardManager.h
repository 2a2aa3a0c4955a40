#pragma once
// Delivers text into the frontmost application (typing or clipboard paste). Main thread;
// the work itself runs on the delivery queue.
// On Linux: "ClipboardManager" is all of text delivery (typing first, the clipboard paste where
// typing does not fit), not a clipboard-manager daemon (that is ClipboardKeeper::ClipboardDaemon).
#include <functional>
#include <string>

#include "delivery/DeliveryResult.h"
#include "platform/Workspace.h"

namespace parlovo {

class ClipboardManager {
public:
    // Called once per delivery when it has run (or was dropped), on the delivery queue: hop
    // to your own thread before touching anything of yours.
    using DeliveryDone = std::function<void(const DeliveryResult&)>;

    virtual ~ClipboardManager() = default;
    virtual void storeTranscript(const std::string& text) = 0;
    // Delivers the stored transcript with pasteText when it is present and not empty;
    // otherwise `done` is not called.
    virtual void pasteStoredTranscript(DeliveryDone done = {}) = 0;
    virtual void pasteText(const std::string& text, DeliveryDone done = {}) = 0;

    // A part of the transcript delivered while the user still speaks ("Type as I speak"):
    // like pasteText (same route rules, guards and ledger), but only into `target`. When
    // the delivery queue gets to it and `target` is not the focused window, nothing is
    // typed and `done` gets NotFocused.
    virtual void pasteTextInto(const std::string& text, const AppIdentity& target, DeliveryDone done) = 0;

    // The end delivery of a dictation: like pasteText, but never into a window other than
    // `target` (the one remembered at the dictation's start, re-activated just before). When
    // the delivery queue gets to it and another window is known to be focused — one of ours
    // (the preferences, say) or any other, still so after a short wait for the re-activation
    // to take hold — nothing is sent and `done` gets NotFocused; should another known window
    // take the focus while the text is typed, the rest is not typed (NotDelivered). Where the
    // focused window cannot be known it goes as pasteText would.
    virtual void pasteTextOnlyInto(const std::string& text, const AppIdentity& target, DeliveryDone done) = 0;
};

}  // namespace parlovo
