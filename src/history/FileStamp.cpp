/*
 * Builds a stamp from one stat call; when that fails the default stamp is returned, so two
 * failures compare equal.
 */
#include "history/FileStamp.h"

#include <sys/stat.h>

namespace parlovo {

FileStamp FileStamp::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace parlovo
