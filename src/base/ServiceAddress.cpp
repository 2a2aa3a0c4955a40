#include "base/ServiceAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace parlovo {

namespace {

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<std::string> labels(const std::string& host) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto dot = host.find('.', start);
        out.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

// A label that an IPv4 parser reads as a number: decimal digits, or 0x followed by hex
// digits (also "0x" alone, which some parsers read as 0).
bool isNumericLabel(const std::string& label) {
    if (label.empty()) return false;
    if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X'))
        return std::all_of(label.begin() + 2, label.end(), [](unsigned char c) { return std::isxdigit(c); });
    return std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The last label (a trailing dot aside) is numeric: the URL rules read the host as IPv4.
bool looksLikeIPv4(const std::string& host) {
    auto parts = labels(host);
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return isNumericLabel(parts.back());
}

// Four decimal numbers 0-255 without leading zeros, nothing else.
std::optional<unsigned> canonicalIPv4FirstOctet(const std::string& host) {
    const auto parts = labels(host);
    if (parts.size() != 4) return std::nullopt;
    for (const auto& p : parts) {
        if (p.empty() || p.size() > 3) return std::nullopt;
        if (!std::all_of(p.begin(), p.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
        if (p.size() > 1 && p[0] == '0') return std::nullopt;
        if (std::stoi(p) > 255) return std::nullopt;
    }
    return static_cast<unsigned>(std::stoi(parts[0]));
}

std::optional<in6_addr> parseIPv6(const std::string& text) {
    // No zone index: a link-local scope is no service address.
    if (text.find('%') != std::string::npos) return std::nullopt;
    in6_addr a{};
    if (inet_pton(AF_INET6, text.c_str(), &a) != 1) return std::nullopt;
    return a;
}

std::string unbracketed(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

std::string checkHost(const std::string& host) {
    if (host.empty()) return "no host";
    if (host.front() == '[') {
        if (host.back() != ']' || !parseIPv6(unbracketed(host))) return "malformed IPv6 address";
        return {};
    }
    // Letters, digits, "-", "_" and dots only: percent escapes and other characters would be
    // decoded or converted by the network stack into a host we did not check.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return "malformed host";
    if (looksLikeIPv4(host) && !canonicalIPv4FirstOctet(host))
        return "an IPv4 address must be four decimal numbers from 0 to 255 without leading zeros";
    return {};
}

bool isLoopbackHost(const std::string& rawHost) {
    const std::string host = lowercase(unbracketed(rawHost));
    if (host == "localhost") return true;
    if (host.find(':') != std::string::npos) {
        auto a = parseIPv6(host);
        if (!a) return false;
        if (IN6_IS_ADDR_LOOPBACK(&*a)) return true;
        return IN6_IS_ADDR_V4MAPPED(&*a) && a->s6_addr[12] == 127;
    }
    if (!checkHost(host).empty()) return false;
    auto first = canonicalIPv4FirstOctet(host);
    return first && *first == 127;
}

std::string checkServiceURL(const std::string& url, bool webSocket) {
    auto sep = url.find("://");
    if (sep == std::string::npos) return "not an address";
    std::string scheme = url.substr(0, sep);
    bool secure = webSocket ? scheme == "wss" : scheme == "https";
    bool plain = webSocket ? scheme == "ws" : scheme == "http";
    if (!secure && !plain) return std::string("scheme must be ") + (webSocket ? "wss" : "https");
    std::string rest = url.substr(sep + 3);
    // Qt ends the authority only at these: a backslash is part of it (in 127.0.0.1\@x.example
    // the host is x.example), and the host check below refuses any backslash that is left.
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string::npos) return "user information is not allowed";
    std::string host, port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return "malformed host";
        host = authority.substr(0, close + 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return "malformed host";
        if (!after.empty()) port = after.substr(1);
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (host.empty()) return "no host";
    if (std::string why = checkHost(host); !why.empty()) return why;
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5 ||
        (!port.empty() && std::stoi(port) > 65535))
        return "malformed port";
    if (plain && !isLoopbackHost(host)) return scheme + ":// is accepted only for loopback hosts";
    return {};
}

}  // namespace parlovo
