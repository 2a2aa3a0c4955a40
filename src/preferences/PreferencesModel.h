#pragma once
// The settings of the preferences window as stored values: each setter writes its key at
// once; a missing key (or one of another type) reads as the built-in default. Also the
// microphone list's items and the dashboard address. Thread-safe as the store is.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Names.h"
#include "base/SharedTypes.h"
#include "platform/UserDefaults.h"

namespace parlovo {

// The signed-in account as the window shows it; absent values when signed out.
struct AccountSnapshot {
    std::optional<std::string> email;
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
};

class PreferencesModel {
public:
    static constexpr const char* kInputDeviceKey = names::kInputDeviceKey;
    static constexpr const char* kFillerWordsKey = names::kFillerWordsKey;
    static constexpr const char* kFollowMouseKey = names::kFollowMouseKey;
    static constexpr const char* kDefaultLanguage = "en";
    static constexpr const char* kDefaultMicrophoneTitle = "Built-in Microphone (Default)";

    explicit PreferencesModel(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}

    std::string languageCode() const;  // "com.parlovo.app.language", "en" when absent
    void setLanguageCode(const std::string& code);
    std::int64_t inputDeviceID() const;  // 0 when absent
    void setInputDeviceID(std::uint32_t id);
    bool fillerWords() const;
    void setFillerWords(bool on);
    bool followMouse() const;
    void setFollowMouse(bool on);
    // "Type as I speak" and "Pause media while dictating": off when absent.
    bool liveInsertion() const;
    void setLiveInsertion(bool on);
    bool pauseMedia() const;
    void setPauseMedia(bool on);
    bool launchAtLogin() const;  // false when absent
    void setLaunchAtLogin(bool on);

    struct MicItem {
        std::string title;
        std::uint32_t id = 0;
        bool operator==(const MicItem&) const = default;
    };
    // The first item, "Built-in Microphone (Default)" with id 0.
    static MicItem defaultMicItem() { return {kDefaultMicrophoneTitle, 0}; }
    // One item per device in list order, " (Bluetooth)" after a Bluetooth device's name.
    static std::vector<MicItem> deviceItems(const std::vector<AudioInputDevice>& devices);

    // The dashboard with the access token in the address fragment:
    // <dashboardURL>#access_token=<a>&type=bearer (absent token empty, characters outside the
    // URL-safe set percent-encoded). The refresh token never leaves the program: the browser
    // keeps addresses in its history, where a short-lived access token does little harm.
    // nullopt when `dashboardURL` is not an https address (http only on this machine) or
    // already has a fragment.
    static std::optional<std::string> dashboardAddress(const std::string& dashboardURL, const AccountSnapshot& account);

private:
    std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace parlovo
