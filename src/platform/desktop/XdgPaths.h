#pragma once
// The per-user folders of the XDG base directory convention, with their defaults.
#include <string>

namespace parlovo::xdg {

std::string homeDir();
std::string cacheHome();   // $XDG_CACHE_HOME or ~/.cache
std::string dataHome();    // $XDG_DATA_HOME or ~/.local/share
std::string configHome();  // $XDG_CONFIG_HOME or ~/.config
std::string runtimeDir();  // userRuntimeFolder(cacheHome()): $XDG_RUNTIME_DIR or a fallback of this user

}  // namespace parlovo::xdg
