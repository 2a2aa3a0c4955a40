#pragma once
// Small file-system helpers of the logic layer (POSIX only).
#include <string>

namespace parlovo {

// Creates the folder and its parents with the given mode; true if it exists afterwards.
bool makeDirs(const std::string& path, unsigned mode = 0700);

// The user's runtime folder: $XDG_RUNTIME_DIR when set (an absolute path); else
// /tmp/parlovo-<uid> while nothing of another user stands at that shared name (absent, or a
// real folder of ours: not a link); else <cacheHome>/com.parlovo.app/run, in the user's own
// home, which nobody else can have made. The same answer in every process of the user, so
// the program and parlovoctl meet at the same socket. Callers still check the folder they
// make in it.
std::string userRuntimeFolder(const std::string& cacheHome);

}  // namespace parlovo
