/*
 * Works out the user's folders from the environment, with defaults below the home folder. Nothing
 * is cached, so each call reads the environment anew.
 */
#include "platform/desktop/XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/FileSystem.h"

namespace parlovo::xdg {

static std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Relative paths are invalid under the XDG convention and must be ignored.
    if (v && v[0] == '/') return v;
    return fallback;
}

// An unset or empty HOME leads to the user database, and /tmp is the last resort, so the result is
// not empty because of a missing HOME.
std::string homeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string cacheHome() { return envOr("XDG_CACHE_HOME", homeDir() + "/.cache"); }
std::string dataHome() { return envOr("XDG_DATA_HOME", homeDir() + "/.local/share"); }
std::string configHome() { return envOr("XDG_CONFIG_HOME", homeDir() + "/.config"); }
std::string runtimeDir() { return userRuntimeFolder(cacheHome()); }

}  // namespace parlovo::xdg
