#pragma once
// Keeps what this process put on the clipboard available after it exits: on X11 the
// clipboard's content lives in its owner and would go with it.
#include "base/Result.h"
#include "platform/Clipboard.h"

namespace parlovo {

class ClipboardKeeper {
public:
    enum class Outcome {
        // A clipboard-manager daemon (the CLIPBOARD_MANAGER selection's owner on X11) runs and
        // saves it when we exit. Not our ClipboardManager, which is text delivery.
        ClipboardDaemon,
        BackgroundOwner,  // a background process of ours serves it until someone copies
    };
    struct Kept {
        Outcome outcome = Outcome::ClipboardDaemon;
        int ownerProcess = 0;  // the background owner's process id
    };
    virtual ~ClipboardKeeper() = default;
    // Call with the item this process owns, just before it exits. Blocks until the item is
    // in safe hands (a background owner starts within a second or so).
    virtual Result<Kept> keep(const ClipboardItem& item) = 0;
};

}  // namespace parlovo
