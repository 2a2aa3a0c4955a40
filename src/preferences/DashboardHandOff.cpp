#include "preferences/DashboardHandOff.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/FileSystem.h"
#include "base/SecureRandom.h"

#include "base/Duration.h"

namespace parlovo {

namespace {

// Only a folder of ours that nobody else can enter: in a shared /tmp another user could have
// made it first, and could then swap the page for one of theirs.
bool privateFolder(const std::string& path) {
    if (!makeDirs(path, 0700)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool writeNewPrivateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

// Pages left behind by a run that ended before their removal was due.
void removeStalePages(const std::string& folder, Seconds olderThan) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("dashboard-", 0) != 0 || name.size() < 5 || name.compare(name.size() - 5, 5, ".html") != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && Seconds(std::difftime(now, st.st_mtime)) > olderThan)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

}  // namespace

DashboardHandOff::DashboardHandOff(Services services) : s_(std::move(services)) {}

std::string DashboardHandOff::forwardingPage(const std::string& address) {
    // Every character but letters and digits as a \u escape: no quote, "<" or line break
    // of the address can end the string or the script.
    std::string literal = "\"";
    for (unsigned char c : address) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            literal += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            literal += buf;
        }
    }
    literal += "\"";
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
           "<title>Parlovo</title></head>\n<body><p>Opening the Parlovo dashboard\xE2\x80\xA6</p>\n"
           "<script>window.location.replace(" +
           literal + ");</script>\n</body></html>\n";
}

DashboardHandOff::Outcome DashboardHandOff::open(const std::string& dashboardURL, const AccountSnapshot& account) {
    auto address = PreferencesModel::dashboardAddress(dashboardURL, account);
    if (!address) return Outcome::InsecureAddress;
    if (!privateFolder(s_.folder)) return Outcome::NoPrivateFolder;
    removeStalePages(s_.folder, kRemoveAfterSeconds);
    const std::string path = s_.folder + "/dashboard-" + secureRandomHex(16) + ".html";
    if (!writeNewPrivateFile(path, forwardingPage(*address))) return Outcome::NoPrivateFolder;
    if (!s_.openURL || !s_.openURL("file://" + path)) {
        ::unlink(path.c_str());
        return Outcome::NotOpened;
    }
    // The browser reads the page within moments; the file must not outlive that by much.
    s_.mainQueue->postAfter(kRemoveAfterSeconds, [path] { ::unlink(path.c_str()); });
    return Outcome::Opened;
}

}  // namespace parlovo
