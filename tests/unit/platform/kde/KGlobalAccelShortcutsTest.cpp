/*
 * Checks the translation of a key code and modifier flags into the single combined integer Qt uses
 * for a key with its modifiers. Option becomes Alt and Command becomes Meta.
 */
#include <gtest/gtest.h>

#include <Qt>

#include "platform/KeyboardMonitor.h"
#include "platform/kde/KGlobalAccelShortcuts.h"

namespace parlovo {
namespace {

TEST(KGlobalAccelShortcuts, ChordsBecomeTheQtKeysTheShortcutServiceMatches) {
    struct Case {
        const char* name;
        std::uint16_t macKey;
        std::uint64_t flags;
        int expected;
    };
    const Case cases[] = {
        {"Ctrl+Alt+D", 2, ModifierFlag::Control | ModifierFlag::Option, (Qt::CTRL | Qt::ALT | Qt::Key_D).toCombined()},
        {"Ctrl+Space", 49, ModifierFlag::Control, (Qt::CTRL | Qt::Key_Space).toCombined()},
        {"Ctrl+Alt+V", 9, ModifierFlag::Control | ModifierFlag::Option, (Qt::CTRL | Qt::ALT | Qt::Key_V).toCombined()},
        {"Shift+Super+F5", 96, ModifierFlag::Shift | ModifierFlag::Command,
         (Qt::SHIFT | Qt::META | Qt::Key_F5).toCombined()},
        {"Alt+7", 26, ModifierFlag::Option, (Qt::ALT | Qt::Key_7).toCombined()},
        {"Ctrl+0", 29, ModifierFlag::Control, (Qt::CTRL | Qt::Key_0).toCombined()},
        {"a key without a Qt name", 0xFFFF, ModifierFlag::Control, 0},
    };
    // The key codes follow no numeric order (26 is 7, 29 is 0), so they need a table. A code
    // outside it gives 0 even with Control set: a chord of modifiers alone must not come out.
    for (const auto& c : cases) EXPECT_EQ(KGlobalAccelShortcuts::qtKeyFor(c.macKey, c.flags), c.expected) << c.name;
}

}  // namespace
}  // namespace parlovo
