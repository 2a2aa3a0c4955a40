#pragma once
// What a second start of the program asks of the running one through the instance socket,
// and the answer it gets: `--preferences`, `--history`, `--quit`, `--dictation
// toggle|hold|release|paste-again`, or addresses to open (the sign-in callback). The
// first start's own options go through here too. Main thread.
//
// A command that starts something (a recording, a paste, a window) is answered "busy"
// instead of carried out when it reached the main thread more than kLateRequestSeconds after
// it was sent, and a window or a paste is refused the same way while a dictation's text is
// still being delivered (the window would take the focus from under the typing). Stops,
// quits and addresses are carried out whenever they come.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/MainQueue.h"
#include "base/ThreadChecker.h"
#include "hotkeys/HotkeyManagerImpl.h"

namespace parlovo {

class InstanceCommands {
public:
    using DictationCommand = HotkeyManagerImpl::DictationCommand;
    // Whether the message was carried out, and what to tell the sender when it was not.
    using Answer = std::pair<bool, std::string>;

    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::function<bool()> isQuitting;
        std::function<void()> showPreferences;
        std::function<void()> showHistoryWindow;
        std::function<void()> quit;
        std::function<void(const std::vector<std::string>&)> openURLs;
        // Signed in, with the one-time wiring done: dictation commands can run.
        std::function<bool()> canDictate;
        // False when there is nothing to do (e.g. a release without a held recording).
        std::function<bool(DictationCommand)> runDictationCommand;
        // Whether the command would start something now (a recording, a paste); optional:
        // without it no dictation command is refused as late.
        std::function<bool(DictationCommand)> dictationCommandStarts;
        // A dictation's text is on its way into its window (optional: never).
        std::function<bool()> isDelivering;
    };

    explicit InstanceCommands(Services services) : s_(std::move(services)) {}

    // `waited`: how long the message waited for the main thread, when its sender said.
    Answer handle(const std::vector<std::string>& arguments, std::optional<Seconds> waited = std::nullopt);

private:
    Answer dictation(const std::string& name, std::optional<Seconds> waited);
    // The refusal of a command that would start something now, if it must be refused.
    std::optional<Answer> refuseStart(const std::string& what, std::optional<Seconds> waited, bool opensOrPastes);

    Services s_;
    ThreadChecker mainThread_;
};

}  // namespace parlovo
