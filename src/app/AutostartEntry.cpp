/*
 * Builds the wanted text of a small desktop file from the program path and brings the copy on disk
 * in line with it. The object holds two strings fixed at construction, so reconcile can be
 * repeated: when the disk already matches, it returns success without writing.
 */
#include "app/AutostartEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/FileSystem.h"
#include "history/AtomicFile.h"

namespace parlovo {

AutostartEntry::AutostartEntry(std::string configHome, std::string executablePath)
    : configHome_(std::move(configHome)), executablePath_(std::move(executablePath)) {}

std::string AutostartEntry::path() const { return configHome_ + "/autostart/" + kFileName; }

std::string AutostartEntry::entryText(const std::string& executablePath) {
    // Inside double quotes the desktop entry format escapes ", `, $ and \ with a backslash,
    // and the key file format escapes that backslash once more.
    std::string quoted = "\"";
    for (char c : executablePath) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '\\') {
            // Three here plus the character appended below make four backslashes for one in the
            // path; a $ gets only two in front.
            quoted += "\\\\\\";
        }
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Parlovo\n"
           "Comment=Dictation in the tray\n"
           "Exec=" +
           quoted +
           "\n"
           "Icon=com.parlovo.Parlovo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status AutostartEntry::reconcile(std::optional<bool> launchAtLogin) const {
    if (!launchAtLogin) return success();
    const std::string file = path();
    if (!*launchAtLogin) {
        // A file that is already gone counts as removed, so ENOENT is a success.
        if (std::remove(file.c_str()) != 0 && errno != ENOENT)
            return Status::failure("cannot remove " + file + ": " + std::strerror(errno));
        return success();
    }
    const std::string text = entryText(executablePath_);
    bool missing = false;
    // Any difference, such as a program path that has changed, leads to the rewrite below, and so
    // does a failed read.
    if (auto current = readWholeFile(file, &missing);
        current && std::string(current.value().begin(), current.value().end()) == text)
        return success();
    // The write needs this folder, which may not exist yet.
    if (!makeDirs(configHome_ + "/autostart", 0700))
        return Status::failure("cannot create the folder " + configHome_ + "/autostart");
    return writeFileAtomically(file, std::vector<std::uint8_t>(text.begin(), text.end()), 0644);
}

}  // namespace parlovo
