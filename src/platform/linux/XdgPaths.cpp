/*
 * Finds the user's base directories from the environment, with fallbacks under the home directory
 * or /tmp, and creates directory chains.
 */
#include "platform/linux/XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace parlovo::xdg {

static std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Relative paths are invalid under the XDG convention and must be ignored.
    if (v && v[0] == '/') return v;
    return fallback;
}

std::string homeDir() {
    // An empty HOME counts as unset, so the user database is asked next.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string cacheHome() { return envOr("XDG_CACHE_HOME", homeDir() + "/.cache"); }
std::string dataHome() { return envOr("XDG_DATA_HOME", homeDir() + "/.local/share"); }
std::string configHome() { return envOr("XDG_CONFIG_HOME", homeDir() + "/.config"); }
std::string runtimeDir() { return envOr("XDG_RUNTIME_DIR", "/tmp"); }

bool makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/a/b" gives "/a", then "/a/b", where
        // npos makes substr take the whole path and ends the loop.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // mkdir also sets EEXIST for a plain file, so the result rests on this final check.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace parlovo::xdg
