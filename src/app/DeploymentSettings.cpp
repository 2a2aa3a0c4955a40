/*
 * Turns a JSON file into a struct of addresses and keys, starting from the compiled defaults. load
 * picks the path, reads the whole file and hands the text to parse, which walks a table of member
 * names, checks each value by its kind and stores it through a member pointer. The first bad value
 * ends the parse with an error, so a caller never receives a half-applied set.
 */
#include "app/DeploymentSettings.h"

#include "base/ServiceAddress.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace parlovo {

std::string DeploymentSettings::settingsPath(const std::string& configHome) {
    // An empty variable counts as unset; load repeats this test and must agree with it.
    if (const char* p = std::getenv("PARLOVO_SETTINGS"); p && *p) return p;
    return configHome + "/com.parlovo.app/settings.json";
}

Result<DeploymentSettings> DeploymentSettings::parse(const std::string& text, const std::string& fileName) {
    // The false argument turns exceptions off, so malformed text comes back as a discarded value.
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded()) return Result<DeploymentSettings>::failure(fileName + ": not valid JSON");
    if (!root.is_object()) return Result<DeploymentSettings>::failure(fileName + ": expected one JSON object");
    DeploymentSettings s;
    s.sourcePath = fileName;
    struct Member {
        const char* name;
        std::string DeploymentSettings::*field;
        int kind;
    };  // 0 text, 1 ws, 2 http, 3 http page (kept as written)
    // A new setting needs a struct field and a row here; a JSON name without a row is ignored.
    const Member members[] = {
        {"relayURL", &DeploymentSettings::relayURL, 1},
        {"deepgramURL", &DeploymentSettings::deepgramURL, 1},
        {"authURL", &DeploymentSettings::authURL, 2},
        {"authAnonKey", &DeploymentSettings::authAnonKey, 0},
        {"oauthCallbackURL", &DeploymentSettings::oauthCallbackURL, 2},
        {"signupURL", &DeploymentSettings::signupURL, 2},
        {"dashboardURL", &DeploymentSettings::dashboardURL, 3},
        {"supportEmail", &DeploymentSettings::supportEmail, 0},
        {"updateFeedURL", &DeploymentSettings::updateFeedURL, 2},
        {"caCertificates", &DeploymentSettings::caCertificates, 0},
    };
    for (const auto& m : members) {
        if (!root.contains(m.name)) continue;
        const auto& v = root[m.name];
        // A JSON null fails here too; only leaving the member out keeps its default.
        if (!v.is_string())
            return Result<DeploymentSettings>::failure(fileName + ": \"" + m.name + "\" must be a string");
        std::string value = v.get<std::string>();
        // For kinds 1 and 2 every trailing slash goes, so a value ending in "/auth//" is stored
        // ending in "/auth".
        if (m.kind != 0) {
            std::string why = checkServiceURL(value, m.kind == 1);
            if (!why.empty())
                return Result<DeploymentSettings>::failure(fileName + ": \"" + m.name + "\" — " + why + ": " + value);
            // The logic appends paths to these bases; a page address is opened as written.
            if (m.kind != 3)
                while (!value.empty() && value.back() == '/') value.pop_back();
        }
        s.*(m.field) = value;
    }
    if (!s.caCertificates.empty()) {
        // Opened only to report an unreadable path early; the contents are not checked here.
        std::ifstream probe(s.caCertificates);
        if (!probe)
            return Result<DeploymentSettings>::failure(fileName + ": \"caCertificates\" — cannot read " +
                                                       s.caCertificates);
    }
    return s;
}

Result<DeploymentSettings> DeploymentSettings::load(const std::string& configHome) {
    std::string path = settingsPath(configHome);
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
