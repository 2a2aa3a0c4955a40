#pragma once
// What tells one version of a file from another without reading it: device, inode, size
// and modification time. An atomic replace (a rename over the file) always brings a new
// inode, so a rewrite within the clock's resolution is noticed too. Blocks on stat(2).
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace parlovo {

struct FileStamp {
    bool exists = false;  // false too when the file cannot be examined
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const std::string& path);
};

}  // namespace parlovo
