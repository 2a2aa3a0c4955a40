/*
 * Matches the desktop's two shortcuts to one stored setting. Turning on stores the setting after
 * both shortcuts are set up, turning off clears it first, and the start-up pass reads it to choose
 * between setting up and removing. The window's text comes from the bindings the desktop reports,
 * not from the setting.
 */
#include "preferences/DesktopShortcutSetup.h"

#include <cctype>

#include "base/Names.h"

namespace parlovo {

namespace {

using Action = DesktopShortcuts::Action;

}  // namespace

DesktopShortcutSetup::DesktopShortcutSetup(DesktopShortcuts& shortcuts, UserDefaults& defaults)
    : shortcuts_(shortcuts), defaults_(defaults) {}

bool DesktopShortcutSetup::isOn() const { return defaults_.getBool(names::kDesktopShortcutsKey).value_or(false); }

// Stops at the first failure and leaves an earlier shortcut in place; undoing that is up to the
// caller.
Status DesktopShortcutSetup::setUpBoth() {
    for (Action a : {Action::ToggleDictation, Action::PasteAgain}) {
        auto chord = shortcuts_.setUp(a);
        if (!chord.ok()) return Status::failure(chord.error());
    }
    return success();
}

Status DesktopShortcutSetup::turnOn() {
    Status st = setUpBoth();
    // The toggle may already exist when the second shortcut fails, so both are removed; the caller
    // gets the set-up error, not a removal's.
    if (!st.ok()) {
        (void)shortcuts_.remove(Action::ToggleDictation);
        (void)shortcuts_.remove(Action::PasteAgain);
        return st;
    }
    defaults_.setBool(names::kDesktopShortcutsKey, true);
    return success();
}

Status DesktopShortcutSetup::turnOff() {
    defaults_.setBool(names::kDesktopShortcutsKey, false);
    // Both removals run before either result is looked at, so a failed first one does not keep the
    // second shortcut alive. If both fail, the toggle's error is returned.
    Status toggle = shortcuts_.remove(Action::ToggleDictation);
    Status paste = shortcuts_.remove(Action::PasteAgain);
    return toggle.ok() ? paste : toggle;
}

void DesktopShortcutSetup::keepInStep() {
    // A failed set-up leaves the setting on, so the next call tries again.
    if (isOn())
        (void)setUpBoth();
    else if (shortcuts_.binding(Action::ToggleDictation) || shortcuts_.binding(Action::PasteAgain)) {
        (void)shortcuts_.remove(Action::ToggleDictation);
        (void)shortcuts_.remove(Action::PasteAgain);
    }
}

std::string DesktopShortcutSetup::displayChord(const std::string& accelerator) {
    std::string out, key;
    std::size_t i = 0;
    while (i < accelerator.size() && accelerator[i] == '<') {
        // For "<Control><Alt>d" the first pass finds ">" at 8, adds "Ctrl+" and moves to 9; the
        // second adds "Alt+" and moves to 14, leaving "d" as the key. An unclosed "<" ends the
        // loop and stays in the key text.
        const std::size_t close = accelerator.find('>', i);
        if (close == std::string::npos) break;
        std::string m = accelerator.substr(i + 1, close - i - 1);
        if (m == "Control" || m == "Primary" || m == "Ctrl") m = "Ctrl";
        out += m + "+";
        i = close + 1;
    }
    key = accelerator.substr(i);
    // Single characters only: a named key such as "space" keeps its spelling.
    if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return out + key;
}

std::string DesktopShortcutSetup::describe() {
    const auto toggle = shortcuts_.binding(Action::ToggleDictation);
    const auto paste = shortcuts_.binding(Action::PasteAgain);
    if (!toggle && !paste) return "No keyboard shortcut is set up.";
    std::string line;
    if (toggle) line += displayChord(*toggle) + " starts or stops a dictation";
    if (paste) line += std::string(line.empty() ? "" : "; ") + displayChord(*paste) + " pastes the last one again";
    return line + " (change them in GNOME's keyboard settings).";
}

}  // namespace parlovo
