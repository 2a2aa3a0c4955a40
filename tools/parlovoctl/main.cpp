// parlovoctl: the companion command line. It works on the same stores as the program.
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "Commands.h"
#include "base/CoreDumps.h"
#include "base/DiagnosticLog.h"
#include "platform/desktop/JournalSystemLog.h"
#include "platform/desktop/XdgPaths.h"

namespace parlovo::ctl {

// The sink named for standard output writes to standard error, so log lines stay out of what a
// command prints as its result.
void logToStandardError() {
    DiagnosticLog::Options o;
    o.systemLog = std::make_shared<JournalSystemLog>();
    o.filePath = DiagnosticLog::filePathIn(xdg::cacheHome());
    o.stdoutSink = [](const std::string& line) {
        // Writes by length, so a percent sign or zero byte in the line goes out unchanged. No
        // newline is added here.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    DiagnosticLog::install(std::make_shared<DiagnosticLog>(std::move(o)));
}

// Hands the status back so a caller can report and leave in one statement, as main does with 2 for
// an unknown command.
int fail(const std::string& message, int status) {
    std::cerr << "parlovoctl: " << message << "\n";
    return status;
}

}  // namespace parlovo::ctl

static void usage(std::ostream& out) {
    out << "usage: parlovoctl COMMAND [ARGS]\n"
           "  defaults read [KEY] | write KEY -string|-int|-bool|-float|-data|-array-int VALUE... | delete KEY\n"
           "  login --email ADDRESS | logout | whoami | token --check\n"
           "  devices | record --seconds N [--device ID]\n"
           "  transcribe FILE.wav [--language CODE] [--token-stdin] [--fast]\n"
           "  hotkeys watch | sway-config | gnome-shortcuts on|off|show\n"
           "  dictation toggle | hold | release | paste-again\n"
           "  type [TEXT | --stdin] | paste [TEXT | --stdin]\n"
           "  history list | export | add TEXT | pin TIMESTAMP | delete TIMESTAMP | clear\n";
}

int main(int argc, char** argv) {
    // Comes before any command runs, so that a crash while one holds a secret is already covered.
    parlovo::disableCoreDumps();  // it handles passwords and tokens too
    using namespace parlovo::ctl;
    // Names match exactly, case included. The usage text is not built from this table, so a new
    // command needs an entry in both.
    const std::map<std::string, std::function<int(const Args&)>> commands = {
        {"defaults", runDefaults},   {"transcribe", runTranscribe}, {"login", runLogin},
        {"logout", runLogout},       {"whoami", runWhoami},         {"token", runToken},
        {"devices", runDevices},     {"record", runRecord},         {"hotkeys", runHotkeys},
        {"type", runType},           {"paste", runPaste},           {"history", runHistory},
        {"dictation", runDictation},
    };
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::cout << "parlovoctl " << PARLOVO_VERSION << "\n";
        return 0;
    }
    // The count is tested first because argv[1] is null when no argument was given. That case is
    // an error (standard error, status 2), while a request for help succeeds on standard output.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    auto it = commands.find(argv[1]);
    if (it == commands.end()) {
        usage(std::cerr);
        return fail(std::string("unknown command: ") + argv[1], 2);
    }
    // Drops the program and command names: "parlovoctl history pin 5" passes "pin" and "5", and a
    // bare "parlovoctl devices" passes an empty range.
    return it->second(Args(argv + 2, argv + argc));
}
