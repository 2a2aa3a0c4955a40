#include "app/DeploymentSettings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/linux/XdgPaths.h"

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

std::string DeploymentSettings::settingsPath() {
    if (const char* p = std::getenv("PARLOVO_SETTINGS"); p && *p) return p;
    return xdg::configHome() + "/com.parlovo.app/settings.json";
}

Result<DeploymentSettings> DeploymentSettings::parse(const std::string& text, const std::string& fileName) {
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded()) return Result<DeploymentSettings>::failure(fileName + ": not valid JSON");
    if (!root.is_object()) return Result<DeploymentSettings>::failure(fileName + ": expected one JSON object");
    DeploymentSettings s;
    s.sourcePath = fileName;
    struct Member { const char* name; std::string DeploymentSettings::*field; int kind; };  // 0 text, 1 ws, 2 http
    const Member members[] = {
        {"relayURL", &DeploymentSettings::relayURL, 1},       {"deepgramURL", &DeploymentSettings::deepgramURL, 1},
        {"authURL", &DeploymentSettings::authURL, 2},         {"authAnonKey", &DeploymentSettings::authAnonKey, 0},
        {"oauthCallbackURL", &DeploymentSettings::oauthCallbackURL, 2}, {"signupURL", &DeploymentSettings::signupURL, 2},
        {"dashboardURL", &DeploymentSettings::dashboardURL, 2}, {"supportEmail", &DeploymentSettings::supportEmail, 0},
        {"updateFeedURL", &DeploymentSettings::updateFeedURL, 2}, {"caCertificates", &DeploymentSettings::caCertificates, 0},
    };
    for (const auto& m : members) {
        if (!root.contains(m.name)) continue;
        const auto& v = root[m.name];
        if (!v.is_string())
            return Result<DeploymentSettings>::failure(fileName + ": \"" + m.name + "\" must be a string");
        std::string value = v.get<std::string>();
        if (m.kind != 0) {
            std::string why = checkServiceURL(value, m.kind == 1);
            if (!why.empty())
                return Result<DeploymentSettings>::failure(fileName + ": \"" + m.name + "\" — " + why + ": " + value);
            // The logic appends paths to these bases.
            while (!value.empty() && value.back() == '/') value.pop_back();
        }
        s.*(m.field) = value;
    }
    if (!s.caCertificates.empty()) {
        std::ifstream probe(s.caCertificates);
        if (!probe) return Result<DeploymentSettings>::failure(fileName + ": \"caCertificates\" — cannot read " + s.caCertificates);
    }
    return s;
}

Result<DeploymentSettings> DeploymentSettings::load() {
    std::string path = settingsPath();
    bool explicitPath = std::getenv("PARLOVO_SETTINGS") && *std::getenv("PARLOVO_SETTINGS");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (explicitPath) return Result<DeploymentSettings>::failure(path + ": cannot be read");
        return DeploymentSettings{};
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), path);
}

}  // namespace parlovo
