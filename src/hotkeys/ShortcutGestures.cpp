/*
 * Turns the long and short gesture settings into global shortcuts of the desktop, and the
 * desktop's press and release reports into dictation commands. plan() decides without side effects
 * what can be registered; apply() registers that plan, and presses count from then until remove().
 * Both callbacks work on held_, the ids now down, which tells a first press from a repeat.
 */
#include "hotkeys/ShortcutGestures.h"

#include "base/DiagnosticLog.h"
#include "hotkeys/KeyTables.h"
#include "platform/KeyboardMonitor.h"

namespace parlovo {

ShortcutGestures::Plan ShortcutGestures::plan(const LongHotkeyConfig& longConfig,
                                              const ShortHotkeyConfig& shortConfig) {
    Plan p;
    if (longConfig.mode == LongHotkeyMode::Combo && longConfig.comboKeyCode != 0)
        p.shortcuts.push_back({kToggleId, "Start or stop a dictation", longConfig.comboKeyCode, longConfig.modFlag});
    else
        p.unsupported.push_back("The long gesture (" + longConfig.display +
                                ") is a double tap, which cannot be watched on Wayland: choose a key combination");

    // Exactly one of the two keys must be a modifier, in either order: 59 (left Control) with 49
    // (Space) becomes key 49 with the Control flag, while two modifiers end up in unsupported.
    const bool mod1 = isModifierKey(shortConfig.key1), mod2 = isModifierKey(shortConfig.key2);
    if (!shortConfig.isModifier && shortConfig.key1 != 0 && shortConfig.key2 != 0 && mod1 != mod2) {
        const std::uint16_t modifierKey = mod1 ? shortConfig.key1 : shortConfig.key2;
        const std::uint16_t key = mod1 ? shortConfig.key2 : shortConfig.key1;
        // The dereference holds because modifierKey passed isModifierKey. The flag carries no
        // side, so 59 and 62 give the same shortcut.
        p.shortcuts.push_back({kHoldId, "Dictate while held", key, *modifierFlagForKeyCode(modifierKey)});
    } else {
        p.unsupported.push_back("The short gesture (" + shortConfig.display +
                                ") cannot be watched on Wayland: choose a modifier with a key");
    }
    p.shortcuts.push_back({kPasteAgainId, "Paste the last transcript again", kKeyCodeV,
                           pasteChords(KeyboardPlatform::Linux).againRequired});
    return p;
}

std::pair<LongHotkeyConfig, ShortHotkeyConfig> ShortcutGestures::chordDefaults() {
    constexpr std::uint16_t kD = 2, kSpace = 49, kControlLeft = 59, kControlRight = 62;
    const LongHotkeyConfig toggle{LongHotkeyMode::Combo,
                                  {kControlLeft, kControlRight},
                                  ModifierFlag::Control | ModifierFlag::Option,
                                  kD,
                                  "Ctrl+Alt+D"};
    const ShortHotkeyConfig hold{kControlLeft, 0, kControlLeft, kSpace, false, "Hold L.Ctrl+Space"};
    return {toggle, hold};
}

bool ShortcutGestures::proposeChords(UserDefaults& store) {
    namespace K = HotkeyDefaultsKey;
    const auto [toggle, hold] = chordDefaults();
    bool stored = false;
    // Either stored key counts as configured, so a partly stored gesture is left as it is.
    if (!store.has(K::LongType) && !store.has(K::LongComboKey)) {
        saveLongConfig(store, toggle);
        stored = true;
    }
    if (!store.has(K::ShortIsModifier) && !store.has(K::ShortKeyCode)) {
        saveShortConfig(store, hold);
        stored = true;
    }
    return stored;
}

ShortcutGestures::ShortcutGestures(GlobalShortcuts& shortcuts, std::function<void(Command)> run)
    : shortcuts_(shortcuts), run_(std::move(run)) {
    shortcuts_.setDelegate(this);
}

ShortcutGestures::~ShortcutGestures() { shortcuts_.setDelegate(nullptr); }

void ShortcutGestures::apply(const LongHotkeyConfig& longConfig, const ShortHotkeyConfig& shortConfig) {
    const Plan p = plan(longConfig, shortConfig);
    for (const auto& line : p.unsupported) v2log(line);
    // A chord held while its shortcut changes would never be released to us.
    if (held_.count(kHoldId) && (registered_.empty() || p.shortcuts != registered_)) {
        // Emptied before the command runs, so a call back into this object from run_ finds no
        // chord held and sends no second Release.
        held_.clear();
        run_(Command::Release);
    }
    held_.clear();
    // A failure is only logged: isApplied() then tells that apply() ran, not that the desktop took
    // the shortcuts.
    if (Status s = shortcuts_.setShortcuts(p.shortcuts); !s) v2log("Global shortcuts: " + s.error());
    registered_ = p.shortcuts;
    applied_ = true;
}

void ShortcutGestures::remove() {
    if (held_.count(kHoldId)) run_(Command::Release);
    held_.clear();
    shortcuts_.removeAll();
    registered_.clear();
    applied_ = false;
}

void ShortcutGestures::globalShortcutPressed(const std::string& id) {
    if (!applied_ || !held_.insert(id).second) return;  // a key repeat of a chord still held
    if (id == kToggleId)
        run_(Command::Toggle);
    else if (id == kHoldId)
        run_(Command::Hold);
    else if (id == kPasteAgainId)
        run_(Command::PasteAgain);
}

void ShortcutGestures::globalShortcutReleased(const std::string& id) {
    // A release without a recorded press is dropped, such as one arriving after remove(). Erasing
    // the id lets the next press of that chord count again.
    if (!held_.erase(id)) return;
    if (id == kHoldId) run_(Command::Release);
}

}  // namespace parlovo
