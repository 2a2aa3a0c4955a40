/*
 * Creates a path prefix by prefix, outermost folder first.
 */
#include "base/FileSystem.h"

#include <sys/stat.h>

#include <cerrno>

namespace parlovo {

bool makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b".
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST also covers plain files.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace parlovo
