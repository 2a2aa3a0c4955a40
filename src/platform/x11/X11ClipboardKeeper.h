#pragma once
// ClipboardKeeper for X11. A running clipboard daemon (a clipboard-manager program, the owner of the CLIPBOARD_MANAGER
// selection) is left to save the clipboard: the toolkit asks it to (SAVE_TARGETS) when our
// program exits. Otherwise a background process of ours serves it (ProcessClipboardKeeper;
// `serveArguments` must lead to QtClipboardServer::run).
#include "platform/desktop/ProcessClipboardKeeper.h"

namespace parlovo {

class X11ClipboardKeeper : public ProcessClipboardKeeper {
public:
    using ProcessClipboardKeeper::ProcessClipboardKeeper;
    Result<Kept> keep(const ClipboardItem& item) override;

    // Whether a clipboard daemon (a clipboard-manager program) runs on the display ($DISPLAY).
    static bool clipboardDaemonRunning();
};

}  // namespace parlovo
