#include "base/ServiceAddress.h"

#include <cstdio>

namespace parlovo {

bool isLoopbackHost(const std::string& rawHost) {
    std::string host = rawHost;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad.
    int parts[4];
    char tail;
    if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) == 4) {
        for (int p : parts)
            if (p < 0 || p > 255) return false;
        return parts[0] == 127;
    }
    return false;
}

std::string checkServiceURL(const std::string& url, bool webSocket) {
    auto sep = url.find("://");
    if (sep == std::string::npos) return "not an address";
    std::string scheme = url.substr(0, sep);
    bool secure = webSocket ? scheme == "wss" : scheme == "https";
    bool plain = webSocket ? scheme == "ws" : scheme == "http";
    if (!secure && !plain) return std::string("scheme must be ") + (webSocket ? "wss" : "https");
    std::string rest = url.substr(sep + 3);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string::npos) return "user information is not allowed";
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return "malformed host";
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return "no host";
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ') return "malformed host";
    if (plain && !isLoopbackHost(host)) return scheme + ":// is accepted only for loopback hosts";
    return {};
}

}  // namespace parlovo
