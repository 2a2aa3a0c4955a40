#pragma once
// The addresses of the operator's services: which schemes and hosts are acceptable.
#include <string>

namespace parlovo {

// Checks an address: scheme among the allowed ones, a host, and plain-text schemes only for
// loopback hosts (127.0.0.0/8, ::1, localhost). Empty string on success, else the reason.
std::string checkServiceURL(const std::string& url, bool webSocket);
bool isLoopbackHost(const std::string& host);

}  // namespace parlovo
