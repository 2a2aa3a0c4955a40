/*
 * Carries the two gestures between the user defaults and plain config values. Loading overlays
 * each usable stored value on what the caller passed in, so both configurations need sensible
 * values beforehand. Only the merged result is judged as a whole, because an unusable gesture can
 * arise from a mix of stored and prior fields. A typing combination is then replaced by its
 * default and written back through the save functions, so the next load reads the default.
 */
#include "hotkeys/HotkeyConfig.h"

#include <limits>

#include "base/DiagnosticLog.h"
#include "platform/KeyboardMonitor.h"

namespace parlovo {

namespace {

// The range test runs on the stored integer before the narrowing cast; 65537 would otherwise wrap
// to key code 1.
std::optional<std::uint16_t> storedKeyCode(const UserDefaults& store, const char* key) {
    auto value = store.getInt(key);
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// A negative value is refused because the cast would turn -1 into a mask with every bit set.
std::optional<std::uint64_t> storedFlags(const UserDefaults& store, const char* key) {
    auto value = store.getInt(key);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

template <typename T>
void assignIf(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}

bool isShiftKey(std::uint16_t keyCode) {
    const auto& shift = modifierKeyCodes().at("shift");
    return keyCode == shift.left || keyCode == shift.right;
}

}  // namespace

bool isTypingCombination(const LongHotkeyConfig& config) {
    if (config.mode != LongHotkeyMode::Combo || !isTypingKey(config.comboKeyCode)) return false;
    // Clearing Shift leaves 0 both for Shift alone and for no modifier; Control with Shift still
    // leaves Control, so it does not count as typing.
    return (config.modFlag & ~ModifierFlag::Shift) == 0;
}

bool isTypingCombination(const ShortHotkeyConfig& config) {
    if (config.isModifier) return false;
    // Both orders are tried, since either key of the pair may be the Shift key.
    return (isShiftKey(config.key1) && isTypingKey(config.key2)) ||
           (isShiftKey(config.key2) && isTypingKey(config.key1));
}

const char* longHotkeyModeString(LongHotkeyMode mode) { return mode == LongHotkeyMode::Combo ? "combo" : "doubleTap"; }

std::optional<LongHotkeyMode> longHotkeyModeFromString(const std::string& text) {
    if (text == "doubleTap") return LongHotkeyMode::DoubleTap;
    if (text == "combo") return LongHotkeyMode::Combo;
    return std::nullopt;
}

LongHotkeyConfig LongHotkeyConfig::defaults() {
    return {LongHotkeyMode::DoubleTap, {59, 62}, ModifierFlag::Control, 0, "Double-tap Ctrl"};
}

ShortHotkeyConfig ShortHotkeyConfig::defaults(KeyboardPlatform platform) {
    return {61, ModifierFlag::Option, 0, 0, true, "Hold Right " + displayNameForModifier(platform).at("option")};
}

void loadHotkeyConfig(UserDefaults& store, LongHotkeyConfig& longConfig, ShortHotkeyConfig& shortConfig,
                      KeyboardPlatform platform) {
    namespace K = HotkeyDefaultsKey;

    if (auto type = store.getString(K::LongType)) assignIf(longConfig.mode, longHotkeyModeFromString(*type));

    // An empty list counts as a missing one, so the modifier keys are never cleared by a stored
    // value.
    if (auto codes = store.getIntArray(K::LongKeyCodes); codes && !codes->empty()) {
        std::set<std::uint16_t> keyCodes;
        bool representable = true;
        for (auto code : *codes) {
            if (code < 0 || code > std::numeric_limits<std::uint16_t>::max())
                representable = false;
            else
                keyCodes.insert(static_cast<std::uint16_t>(code));
        }
        // One code out of range rejects the whole list: 59 and 70000 leave the earlier set in
        // place rather than reducing it to 59.
        if (representable) longConfig.keyCodes = std::move(keyCodes);
    }

    assignIf(longConfig.modFlag, storedFlags(store, K::LongModFlag));
    assignIf(longConfig.comboKeyCode, storedKeyCode(store, K::LongComboKey));
    assignIf(longConfig.display, store.getString(K::LongDisplay));

    // Such a gesture would start and stop recordings while the user types.
    if (isTypingCombination(longConfig)) {
        const auto fallback = LongHotkeyConfig::defaults();
        // Logged before the assignment below, which overwrites the rejected display text.
        v2log("Hotkeys: the stored long hotkey " + longConfig.display + " is ordinary typing — ignored, using " +
              fallback.display);
        longConfig = fallback;
        saveLongConfig(store, fallback);
    }

    assignIf(shortConfig.keyCode, storedKeyCode(store, K::ShortKeyCode));
    assignIf(shortConfig.modFlag, storedFlags(store, K::ShortModFlag));
    assignIf(shortConfig.key1, storedKeyCode(store, K::ShortKey1));
    assignIf(shortConfig.key2, storedKeyCode(store, K::ShortKey2));

    // Unlike the other fields, a missing key here overrides what the caller passed in; a key that
    // is present but yields no boolean leaves the field alone.
    if (!store.has(K::ShortIsModifier))
        shortConfig.isModifier = true;
    else
        assignIf(shortConfig.isModifier, store.getBool(K::ShortIsModifier));

    // A two-key form without keys could never fire: fall back to the default hold key and
    // store it, so the preferences window shows what is in effect.
    if (!shortConfig.isModifier && shortConfig.key1 == 0 && shortConfig.key2 == 0) {
        // key1 and key2 are already 0 here, so setting the four other fields makes the
        // configuration equal to the default.
        auto fallback = ShortHotkeyConfig::defaults(platform);
        shortConfig.isModifier = true;
        shortConfig.keyCode = fallback.keyCode;
        shortConfig.modFlag = fallback.modFlag;
        shortConfig.display = fallback.display;
        store.setBool(K::ShortIsModifier, true);
        store.setInt(K::ShortKeyCode, fallback.keyCode);
        store.setInt(K::ShortModFlag, static_cast<std::int64_t>(fallback.modFlag));
        store.setString(K::ShortDisplay, fallback.display);
    }

    // Read after the repair, which has stored its own display; otherwise the label of the dropped
    // two-key form would come back here.
    assignIf(shortConfig.display, store.getString(K::ShortDisplay));

    if (isTypingCombination(shortConfig)) {
        const auto fallback = ShortHotkeyConfig::defaults(platform);
        v2log("Hotkeys: the stored quick recording hotkey " + shortConfig.display +
              " is ordinary typing — ignored, using " + fallback.display);
        shortConfig = fallback;
        saveShortConfig(store, fallback);
    }
}

// Writes the fields the mode does not use as well, so a double tap stores its combo key of 0 over
// the key of an earlier combination.
void saveLongConfig(UserDefaults& store, const LongHotkeyConfig& config) {
    namespace K = HotkeyDefaultsKey;
    store.setString(K::LongType, longHotkeyModeString(config.mode));
    store.setIntArray(K::LongKeyCodes, std::vector<std::int64_t>(config.keyCodes.begin(), config.keyCodes.end()));
    // The mask has to stay below bit 63: a higher one is stored as a negative number, which
    // storedFlags refuses on loading.
    store.setInt(K::LongModFlag, static_cast<std::int64_t>(config.modFlag));
    store.setInt(K::LongComboKey, config.comboKeyCode);
    store.setString(K::LongDisplay, config.display);
}

// Writes both forms' fields, so no key of an earlier gesture is left to mix into the next load.
void saveShortConfig(UserDefaults& store, const ShortHotkeyConfig& config) {
    namespace K = HotkeyDefaultsKey;
    store.setInt(K::ShortKeyCode, config.keyCode);
    store.setInt(K::ShortModFlag, static_cast<std::int64_t>(config.modFlag));
    store.setInt(K::ShortKey1, config.key1);
    store.setInt(K::ShortKey2, config.key2);
    store.setBool(K::ShortIsModifier, config.isModifier);
    store.setString(K::ShortDisplay, config.display);
}

}  // namespace parlovo
