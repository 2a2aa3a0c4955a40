#pragma once
// The last look at an address before a connection is made to it: the same rules as the
// settings (checkServiceURL), and then the host as Qt itself parsed it, so that plain text
// goes only to an address Qt will really reach on loopback. Any thread.
#include <string>

namespace parlovo {

// Empty when a connection to `url` may be made; else why not, fit to show.
std::string connectAddressRefusal(const std::string& url, bool webSocket);

}  // namespace parlovo
