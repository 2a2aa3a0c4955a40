#pragma once
// Settings of the deployment: the operator's addresses and keys. Compiled defaults,
// overridden member by member by one JSON object read from $PARLOVO_SETTINGS or else
// $XDG_CONFIG_HOME/com.parlovo.app/settings.json (absent file: defaults).
// ws:// and http:// are accepted only for loopback hosts.
#include <string>

#include "base/Result.h"
#include "base/ServiceAddress.h"

namespace parlovo {

struct DeploymentSettings {
    std::string relayURL = "wss://relay.parlovo.app";
    std::string deepgramURL = "wss://api.deepgram.com";
    std::string authURL = "https://auth.parlovo.app";
    std::string authAnonKey;
    std::string oauthCallbackURL = "https://parlovo.app/auth/callback";
    std::string signupURL = "https://parlovo.app/signup";
    std::string dashboardURL = "https://parlovo.app/dashboard/";
    std::string supportEmail = "support@parlovo.app";
    std::string updateFeedURL = "https://parlovo.app/updates/linux.json";
    std::string caCertificates;  // path of extra PEM CA certificates, empty: none
    std::string sourcePath;      // the file the values came from, empty: compiled defaults

    // The file that load() reads: $PARLOVO_SETTINGS, else settings.json in the per-user
    // configuration folder given.
    static std::string settingsPath(const std::string& configHome);
    // Reads settingsPath(configHome). A missing per-user file gives the defaults; a missing
    // $PARLOVO_SETTINGS file, a file that does not parse or a bad value is an error that
    // names the file and the member.
    static Result<DeploymentSettings> load(const std::string& configHome);
    static Result<DeploymentSettings> parse(const std::string& json, const std::string& fileName);
};

}  // namespace parlovo
