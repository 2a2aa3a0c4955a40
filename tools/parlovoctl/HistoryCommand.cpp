// parlovoctl history: the transcript history of the program, on the same file and key.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>

#include "Commands.h"
#include "base/DiagnosticLog.h"
#include "history/EncryptedHistoryStore.h"
#include "history/TranscriptHistory.h"
#include "platform/desktop/JournalSystemLog.h"
#include "platform/desktop/XdgPaths.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo::ctl {

namespace {

// parlovoctl runs no event loop and nobody observes: changes are announced to no one.
class SilentNotifications : public Notifications {
public:
    // Since post() drops every announcement, no callback could ever run; a null token is enough.
    Token observe(const std::string&, std::function<void()>) override { return nullptr; }
    void post(const std::string&) override {}
};

// The shortest plain decimal that reads back to the same double: what pin and delete take.
std::string formatTimestamp(double t) {
    char buf[400];  // the longest double in fixed notation has 309 digits before the point
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed);
    // to_chars writes no terminator, so the string's end is taken from r.ptr.
    return std::string(buf, r.ptr);
}

// Takes the whole string or nothing: "12.5x" stops at the x and gives nullopt, as do leading
// spaces. Like to_chars, from_chars ignores the locale, so the decimal sign is a point in both
// directions.
std::optional<double> parseTimestamp(const std::string& s) {
    double value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// `list` prints one entry per line with tabs between columns; a line break or tab inside a
// transcript would split them.
std::string oneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

// Exact comparison of doubles works here because formatTimestamp prints enough digits for
// parseTimestamp to return the very same value.
bool contains(const TranscriptHistory& history, double timestamp) {
    for (const auto& e : history.history())
        if (e.timestamp == timestamp) return true;
    return false;
}

int usage() {
    return fail("usage: parlovoctl history list | export | add TEXT | pin TIMESTAMP | delete TIMESTAMP | clear", 2);
}

// Turns the storage state after a change into the exit status, printing the reason for a failure.
// It must be called after the change, since it reports the state as it is at that moment. The
// switch has no default, which lets the compiler warn when a new state is not handled.
int saved(const TranscriptHistory& history) {
    switch (history.storageState()) {
        case TranscriptHistory::StorageState::Saved:
            return 0;
        case TranscriptHistory::StorageState::KeyringUnavailable:
            return fail("the history key is not available in the keyring; nothing was saved");
        case TranscriptHistory::StorageState::FileUnavailable:
            return fail("the history file cannot be read; nothing was saved");
        case TranscriptHistory::StorageState::WriteFailed:
            return fail("the history file could not be written; nothing was saved");
    }
    return 1;
}

}  // namespace

int runHistory(const Args& args) {
    if (args.empty()) return usage();
    const std::string& command = args[0];
    const bool takesArgument = command == "add" || command == "pin" || command == "delete";
    const bool known = takesArgument || command == "list" || command == "export" || command == "clear";
    // The count includes the command itself: "pin 12.5" has two arguments, "list" one, and "list
    // x" gets the usage message.
    if (!known || args.size() != (takesArgument ? 2u : 1u)) return usage();
    // Parsed before the keyring is opened, so a mistyped timestamp fails without touching it.
    std::optional<double> timestamp;
    if (command == "pin" || command == "delete") {
        timestamp = parseTimestamp(args[1]);
        if (!timestamp) return fail("not a timestamp: " + args[1] + " (use the first column of `history list`)", 2);
    }

    // Before the keyring and the history are created, so that nothing they log lands among the
    // listing or the exported JSON.
    logToStandardError();
    auto keyring = std::make_shared<SecretServiceCredentialStore>();
    if (!keyring->isAvailable())
        return fail("no Secret Service answers on the session bus; the history is kept in the keyring");
    TranscriptHistory history(
        {keyring, std::make_shared<SilentNotifications>(), EncryptedHistoryStore::filePathIn(xdg::dataHome()), {}});
    // Both states are settled before any command runs: otherwise `list` or `export` could pass off
    // an unreadable history as an empty one.
    if (history.storageState() == TranscriptHistory::StorageState::KeyringUnavailable)
        return fail("the history key cannot be read from the keyring (is it locked?)");
    if (history.storageState() == TranscriptHistory::StorageState::FileUnavailable)
        return fail("the history file " + EncryptedHistoryStore::filePathIn(xdg::dataHome()) +
                    " cannot be read; it was left as it is");

    if (command == "list") {
        // Pinned first, each group newest first, as the history window shows them.
        const double now = referenceDateNow();
        // Two passes over the same list, pinned entries and then the others; within each group the
        // order is the one history() gives.
        for (const bool pinned : {true, false})
            for (const auto& e : history.history())
                if (e.pinned == pinned)
                    std::cout << formatTimestamp(e.timestamp) << '\t' << e.timeAgo(now) << '\t'
                              << (e.pinned ? "pinned" : "") << '\t' << oneLine(e.text) << '\n';
        return 0;
    }
    if (command == "export") {
        std::cout << encodeTranscriptEntries(history.history()) << '\n';
        return 0;
    }
    if (command == "add") {
        history.addTranscript(args[1], Seconds{0});
        if (int status = saved(history)) return status;
        // The new entry is taken from the front of the history; its timestamp is printed so that a
        // script can pass it on to pin or delete.
        std::cout << formatTimestamp(history.history().front().timestamp) << '\n';
        return 0;
    }
    if (command == "pin") {
        // An unknown timestamp has to be caught here to end with an error; the same test guards
        // `delete`.
        if (!contains(history, *timestamp)) return fail("no entry with the timestamp " + args[1]);
        history.togglePin(*timestamp);
        if (int status = saved(history)) return status;
        // togglePin switches either way, so the resulting state is looked up again: pinning an
        // already pinned entry prints "unpinned".
        for (const auto& e : history.history())
            if (e.timestamp == *timestamp) {
                std::cout << (e.pinned ? "pinned" : "unpinned") << '\n';
                break;
            }
        return 0;
    }
    if (command == "delete") {
        if (!contains(history, *timestamp)) return fail("no entry with the timestamp " + args[1]);
        history.deleteEntries(*timestamp);
        return saved(history);
    }
    history.clearHistory();
    return 0;
}

}  // namespace parlovo::ctl
