#pragma once
// What a second start of the program asks of the running one through the instance socket,
// and the answer it gets: `--preferences`, `--history`, `--quit`, `--dictation
// toggle|hold|release|paste-again`, or addresses to open (the sign-in callback). The
// first start's own options go through here too. Main thread.
#include <functional>
#include <memory>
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
    };

    explicit InstanceCommands(Services services) : s_(std::move(services)) {}

    Answer handle(const std::vector<std::string>& arguments);

private:
    Answer dictation(const std::string& name);

    Services s_;
    ThreadChecker mainThread_;
};

}  // namespace parlovo
