#pragma once
// Helpers for the keyring tests: run a shell command and read its output; a private bus
// with its own unlocked gnome-keyring.
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "fakes/TempDir.h"

namespace parlovo::test {

struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult runCommand(const std::string& command) {
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Single-quotes a value for /bin/sh.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A D-Bus session bus and an unlocked gnome-keyring of this test alone, for tests that lock
// the keyring, end and restart it, or use the program's own service name. Points DBUS_SESSION_BUS_ADDRESS at it:
// create it before the first libsecret call of the process (libsecret keeps its connection).
class PrivateKeyring {
public:
    PrivateKeyring() {
        const std::string root = dir_.path();
        const std::string bus = root + "/bus";
        std::filesystem::create_directories(root + "/home");
        std::filesystem::create_directories(root + "/run");
        std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
        runCommand("dbus-daemon --session --nofork --nopidfile --address=unix:path=" + shellQuote(bus) +
                   " >/dev/null 2>&1 & echo $! >" + shellQuote(root + "/dbus.pid"));
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        for (int i = 0; i < 200 && !std::filesystem::exists(bus); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        startKeyring();
    }
    ~PrivateKeyring() {
        for (const char* pidFile : {"/keyring.pid", "/dbus.pid"})
            runCommand("[ -f " + shellQuote(dir_.path() + pidFile) + " ] && kill $(cat " +
                       shellQuote(dir_.path() + pidFile) + ")");
    }

    // Starts the keyring (again: its items are kept on disk) and waits for its bus name.
    void startKeyring() {
        const std::string root = dir_.path();
        runCommand("cd " + shellQuote(root) + " && HOME=" + shellQuote(root + "/home") + " XDG_DATA_HOME=" +
                   shellQuote(root + "/home/data") + " XDG_RUNTIME_DIR=" + shellQuote(root + "/run") +
                   " sh -c \"printf x | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null "
                   "2>&1 & echo \\$! >keyring.pid\"");
        if (!waitForName(true)) throw std::runtime_error("private keyring did not start");
    }
    // Ends the keyring and waits for its bus name to go.
    void stopKeyring() {
        runCommand("kill $(cat " + shellQuote(dir_.path() + "/keyring.pid") + ")");
        if (!waitForName(false)) throw std::runtime_error("private keyring did not end");
    }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

private:
    bool waitForName(bool owned) {
        for (int i = 0; i < 200; ++i) {
            const bool has = runCommand(
                                 "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                                 "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null")
                                 .output.find("boolean true") != std::string::npos;
            if (has == owned) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    TempDir dir_;
};

}  // namespace parlovo::test
