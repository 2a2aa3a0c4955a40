#pragma once
// Replaces a file's content so that a crash at any moment leaves either the old or the
// new content, never a torn or empty file. Blocks on the disk (fsync). Any thread, but
// writers of the same path must not race each other.
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlovo {

// Writes `data` to a temporary file created with `mode` in the destination's folder
// (never readable by others, from its first byte), flushes it to disk, renames it over
// `path` and flushes the folder. On failure the temporary file is removed, `path` is
// untouched and the error says which step failed and why.
Status writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& data, mode_t mode = 0600);

// The whole file, or an error (errno text) when it cannot be read. `missing` is set when
// the file does not exist (or cannot exist: a part of its folder path is not a folder).
Result<std::vector<std::uint8_t>> readWholeFile(const std::string& path, bool* missing = nullptr);

// Removes the temporary files writeFileAtomically left beside `path` when it was
// interrupted (a crash, a kill): they hold a full copy of some earlier content. Only while
// no write of `path` is in progress (hold the path's FileLock). Answers how many went.
int removeStaleTemporaryFiles(const std::string& path);

}  // namespace parlovo
