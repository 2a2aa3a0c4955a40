/*
 * Turns the preferences window's settings into reads and writes of the shared store, and builds
 * two values for the window from passed-in data. No setting is cached here, so each getter returns
 * what the store holds at the time of the call. The microphone items and the dashboard address
 * come from static methods that depend only on their arguments.
 */
#include "preferences/PreferencesModel.h"

#include "base/ServiceAddress.h"
#include "recognition/LanguageManager.h"

namespace parlovo {

namespace {

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (C3 A9) gives
// "%C3%A9".
std::string percentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned matters: a negative char from a byte above 0x7F would index outside the hex table.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string PreferencesModel::languageCode() const {
    // The default replaces only a missing value; a stored empty string is returned as it is.
    return defaults_->getString(LanguageManager::defaultsKey).value_or(kDefaultLanguage);
}

void PreferencesModel::setLanguageCode(const std::string& code) {
    defaults_->setString(LanguageManager::defaultsKey, code);
}

// 0 is also the id of defaultMicItem(), so a missing key and a stored 0 read alike.
std::int64_t PreferencesModel::inputDeviceID() const { return defaults_->getInt(kInputDeviceKey).value_or(0); }

void PreferencesModel::setInputDeviceID(std::uint32_t id) { defaults_->setInt(kInputDeviceKey, id); }

bool PreferencesModel::fillerWords() const { return defaults_->getBool(kFillerWordsKey).value_or(false); }

void PreferencesModel::setFillerWords(bool on) { defaults_->setBool(kFillerWordsKey, on); }

bool PreferencesModel::followMouse() const { return defaults_->getBool(kFollowMouseKey).value_or(false); }

void PreferencesModel::setFollowMouse(bool on) { defaults_->setBool(kFollowMouseKey, on); }

bool PreferencesModel::liveInsertion() const { return defaults_->getBool(names::kLiveInsertionKey).value_or(false); }

void PreferencesModel::setLiveInsertion(bool on) { defaults_->setBool(names::kLiveInsertionKey, on); }

bool PreferencesModel::pauseMedia() const { return defaults_->getBool(names::kPauseMediaKey).value_or(false); }

void PreferencesModel::setPauseMedia(bool on) { defaults_->setBool(names::kPauseMediaKey, on); }

bool PreferencesModel::launchAtLogin() const { return defaults_->getBool(names::kLaunchAtLoginKey).value_or(false); }

void PreferencesModel::setLaunchAtLogin(bool on) { defaults_->setBool(names::kLaunchAtLoginKey, on); }

// The default item is not added here, so an empty device list gives an empty result.
std::vector<PreferencesModel::MicItem> PreferencesModel::deviceItems(const std::vector<AudioInputDevice>& devices) {
    std::vector<MicItem> items;
    for (const auto& device : devices)
        items.push_back({device.name + (device.isBluetooth ? " (Bluetooth)" : ""), device.id});
    return items;
}

std::optional<std::string> PreferencesModel::dashboardAddress(const std::string& dashboardURL,
                                                              const AccountSnapshot& account) {
    // The tokens travel in the address: only over https (or to this machine).
    if (!checkServiceURL(dashboardURL, false).empty()) return std::nullopt;
    // A URL has one fragment, starting at the first '#'; a second '#' would leave access_token
    // buried inside the existing one.
    if (dashboardURL.find('#') != std::string::npos) return std::nullopt;
    // Encoding keeps a '&' or '=' in the token from being read as a separator: "a&b" goes out as
    // "a%26b".
    return dashboardURL + "#access_token=" + percentEncoded(account.accessToken.value_or("")) + "&type=bearer";
}

}  // namespace parlovo
