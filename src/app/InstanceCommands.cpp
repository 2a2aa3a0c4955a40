#include "app/InstanceCommands.h"

#include <map>

#include "base/DiagnosticLog.h"

namespace parlovo {

InstanceCommands::Answer InstanceCommands::handle(const std::vector<std::string>& arguments) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (s_.isQuitting()) return {false, "Parlovo is quitting"};
    if (arguments.empty()) return {true, {}};
    const std::string& first = arguments.front();
    if (first == "--preferences") {
        s_.showPreferences();
        return {true, {}};
    }
    if (first == "--history") {
        s_.showHistoryWindow();
        return {true, {}};
    }
    if (first == "--quit") {
        s_.mainQueue->post(s_.quit);  // after the answer has gone out
        return {true, {}};
    }
    if (first == "--dictation") return dictation(arguments.size() > 1 ? arguments[1] : std::string());
    std::vector<std::string> urls;
    for (const auto& a : arguments)
        if (a.rfind("--", 0) != 0) urls.push_back(a);
    if (!urls.empty()) s_.openURLs(urls);
    return {true, {}};
}

InstanceCommands::Answer InstanceCommands::dictation(const std::string& name) {
    static const std::map<std::string, DictationCommand> commands = {{"toggle", DictationCommand::Toggle},
                                                                     {"hold", DictationCommand::Hold},
                                                                     {"release", DictationCommand::Release},
                                                                     {"paste-again", DictationCommand::PasteAgain}};
    auto it = commands.find(name);
    if (it == commands.end()) return {false, "unknown dictation command: " + name};
    if (!s_.canDictate()) return {false, "Parlovo is not signed in — sign in first"};
    if (!s_.runDictationCommand(it->second)) return {false, "nothing to " + name + " — no matching recording"};
    v2log("Dictation command: " + name);
    return {true, {}};
}

}  // namespace parlovo
