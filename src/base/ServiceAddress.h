#pragma once
// The addresses of the operator's services: which schemes and hosts are acceptable.
//
// Plain-text schemes (ws://, http://) are for loopback only, and whether a host is loopback
// is decided by the address the network stack will connect to, not by how the text looks:
// an IPv4 address must be written as four decimal numbers without leading zeros (the octal,
// hexadecimal, overflowing and shortened forms that resolvers and Qt also read, such as
// 0127.0.0.1 = 87.0.0.1, 0x7f.1 or 4294967423.0.0.1, are refused outright, whatever the
// scheme); an IPv6 address goes in brackets; any other host is a plain DNS name.
#include <string>

namespace parlovo {

// Checks an address: scheme among the allowed ones, a host, and plain-text schemes only for
// loopback hosts (127.0.0.0/8, ::1, localhost). Empty string on success, else the reason.
std::string checkServiceURL(const std::string& url, bool webSocket);
// The host of an address as written in it (IPv6 in brackets, or bare): "localhost", an
// address in 127.0.0.0/8 in the canonical dotted form, or the IPv6 loopback (also as an
// IPv4-mapped 127.x address).
bool isLoopbackHost(const std::string& host);
// Empty when the host is well formed (see above), else the reason.
std::string checkHost(const std::string& host);

}  // namespace parlovo
