#include "platform/desktop/XdgOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace parlovo {

bool openWithXdgOpen(const std::string& url) {
    // One argument of xdg-open, never parsed by a shell; one starting with '-' would be
    // taken for an option.
    if (url.empty() || url[0] == '-') return false;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // Reaped without making the caller wait for the browser.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace parlovo
