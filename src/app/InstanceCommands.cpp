#include "app/InstanceCommands.h"

#include <cstdio>
#include <map>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

std::string secondsText(Seconds s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s.count());
    return buf;
}

}  // namespace

InstanceCommands::Answer InstanceCommands::handle(const std::vector<std::string>& arguments,
                                                  std::optional<Seconds> waited) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (s_.isQuitting()) return {false, "Parlovo is quitting"};
    if (arguments.empty()) return {true, {}};
    const std::string& first = arguments.front();
    if (first == "--preferences" || first == "--history") {
        if (auto refused = refuseStart(first, waited, true)) return *refused;
        if (first == "--preferences")
            s_.showPreferences();
        else
            s_.showHistoryWindow();
        return {true, {}};
    }
    if (first == "--quit") {
        s_.mainQueue->post(s_.quit);  // after the answer has gone out
        return {true, {}};
    }
    if (first == "--dictation") return dictation(arguments.size() > 1 ? arguments[1] : std::string(), waited);
    std::vector<std::string> urls;
    for (const auto& a : arguments)
        if (a.rfind("--", 0) != 0) urls.push_back(a);
    if (!urls.empty()) s_.openURLs(urls);
    return {true, {}};
}

InstanceCommands::Answer InstanceCommands::dictation(const std::string& name, std::optional<Seconds> waited) {
    static const std::map<std::string, DictationCommand> commands = {{"toggle", DictationCommand::Toggle},
                                                                     {"hold", DictationCommand::Hold},
                                                                     {"release", DictationCommand::Release},
                                                                     {"paste-again", DictationCommand::PasteAgain}};
    auto it = commands.find(name);
    if (it == commands.end()) return {false, "unknown dictation command: " + name};
    if (!s_.canDictate()) return {false, "Parlovo is not signed in — sign in first"};
    if (s_.dictationCommandStarts && s_.dictationCommandStarts(it->second)) {
        // A recording may start while the last text is still typed (it goes into the same
        // window, after it); a paste would come on top of it.
        if (auto refused = refuseStart("dictation " + name, waited, it->second == DictationCommand::PasteAgain))
            return *refused;
    }
    if (!s_.runDictationCommand(it->second)) return {false, "nothing to " + name + " — no matching recording"};
    v2log("Dictation command: " + name);
    return {true, {}};
}

std::optional<InstanceCommands::Answer> InstanceCommands::refuseStart(const std::string& what,
                                                                      std::optional<Seconds> waited,
                                                                      bool opensOrPastes) {
    if (waited && *waited > kLateRequestSeconds) {
        v2log("Instance command refused: " + what + " came " + secondsText(*waited) + " s late (Parlovo was busy)");
        return Answer{false, "Parlovo was busy — this came " + secondsText(*waited) +
                                 " s late and was not carried out; try again"};
    }
    if (opensOrPastes && s_.isDelivering && s_.isDelivering()) {
        v2log("Instance command refused: " + what + " while a transcript is being delivered");
        return Answer{false, "Parlovo is busy delivering a transcript — try again in a moment"};
    }
    return std::nullopt;
}

}  // namespace parlovo
