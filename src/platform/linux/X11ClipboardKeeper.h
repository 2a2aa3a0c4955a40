#pragma once
// ClipboardKeeper for X11. A running clipboard manager (the owner of the CLIPBOARD_MANAGER
// selection) is left to save the clipboard: the toolkit asks it to (SAVE_TARGETS) when our
// program exits. Otherwise a new process of this same program (/proc/self/exe with
// `serveArguments`, which must lead to QtClipboardServer::run) takes the clipboard with
// the item and serves it until another application copies something. Blocking, for up to
// kStartTimeout; any thread.
#include <chrono>
#include <string>
#include <vector>

#include "platform/ClipboardKeeper.h"

namespace parlovo {

class X11ClipboardKeeper : public ClipboardKeeper {
public:
    static constexpr std::chrono::seconds kStartTimeout{10};

    explicit X11ClipboardKeeper(std::vector<std::string> serveArguments);
    Result<Kept> keep(const ClipboardItem& item) override;

    // Whether a clipboard manager runs on the display ($DISPLAY).
    static bool clipboardManagerRunning();

private:
    std::vector<std::string> serveArguments_;
};

}  // namespace parlovo
