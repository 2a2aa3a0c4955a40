#pragma once
// KeybindingSettings through GIO's GSettings (dconf in a GNOME session). Writes are flushed
// before each call returns, so the settings daemon and `gsettings` see them at once.
#include "platform/gnome/KeybindingSettings.h"

namespace parlovo {

class GSettingsKeybindingSettings : public KeybindingSettings {
public:
    GSettingsKeybindingSettings();
    ~GSettingsKeybindingSettings() override;
    GSettingsKeybindingSettings(const GSettingsKeybindingSettings&) = delete;
    GSettingsKeybindingSettings& operator=(const GSettingsKeybindingSettings&) = delete;

    bool isAvailable() const override;
    std::vector<std::string> customPaths() override;
    Status setCustomPaths(const std::vector<std::string>& paths) override;
    std::optional<Entry> read(const std::string& path) override;
    Status write(const std::string& path, const Entry& entry) override;
    Status reset(const std::string& path) override;
    std::vector<std::string> bindingsInUse() override;

private:
    struct Schemas;
    Schemas* schemas_;
};

}  // namespace parlovo
