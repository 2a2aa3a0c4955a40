#pragma once
// ClipboardKeeper that hands the item to a new process of this same program
// (/proc/self/exe with `serveArguments`), which owns the clipboard with it and serves it
// until another application copies something. Both ends of that hand-over live here: the
// keeper writes the encoded item (ClipboardItemCodec) to the server's standard input and
// waits for its "ready"; the server reads it with readItem() and answers with
// announceReady() once it owns the clipboard. Blocking, for up to kStartTimeout; any thread.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/ClipboardKeeper.h"

namespace parlovo {

class ProcessClipboardKeeper : public ClipboardKeeper {
public:
    static constexpr std::chrono::seconds kStartTimeout{10};

    explicit ProcessClipboardKeeper(std::vector<std::string> serveArguments);
    Result<Kept> keep(const ClipboardItem& item) override;

    // The server's side: the item from standard input (nullopt when malformed or empty).
    static std::optional<ClipboardItem> readItem();
    // The server's side: tells the keeper it owns the clipboard, then lets go of the
    // standard streams, which belong to the program that started it.
    static void announceReady();

private:
    std::vector<std::string> serveArguments_;
};

}  // namespace parlovo
