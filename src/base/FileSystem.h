#pragma once
// Small file-system helpers of the logic layer (POSIX only).
#include <string>

namespace parlovo {

// Creates the folder and its parents with the given mode; true if it exists afterwards.
bool makeDirs(const std::string& path, unsigned mode = 0700);

}  // namespace parlovo
