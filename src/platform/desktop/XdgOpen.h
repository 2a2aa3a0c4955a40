#pragma once
// Opens an address with the desktop's default handler (xdg-open), without a shell and without
// waiting for the handler. Any thread.
#include <string>

namespace parlovo {

// False when the address is empty, would read as an option, or xdg-open cannot be started.
bool openWithXdgOpen(const std::string& url);

}  // namespace parlovo
