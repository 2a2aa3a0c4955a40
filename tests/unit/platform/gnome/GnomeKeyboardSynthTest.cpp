/*
 * Checks how key codes and modifier flags become evdev chords, and which calls the GNOME synth
 * lets through to its X11 part. The synth owns that part and consults a focus predicate; with a
 * null second argument it has nothing to type with in a native window, so calls there must fail
 * without reaching the X11 part.
 */
#include "platform/gnome/GnomeKeyboardSynth.h"

#include <gtest/gtest.h>

#include "fakes/FakeKeyboardSynth.h"
#include "platform/KeyboardMonitor.h"

namespace parlovo {
namespace {

TEST(GnomeChord, ModifiersComeFirstAsEvdevCodes) {
    const struct {
        const char* chord;
        std::uint16_t key;
        std::uint64_t flags;
        std::vector<int> codes;
    } cases[] = {
        {"Ctrl+V", 9, ModifierFlag::Control, {29, 47}},
        {"Ctrl+Shift+V", 9, ModifierFlag::Control | ModifierFlag::Shift, {29, 42, 47}},
        {"Shift+Insert", 0x72, ModifierFlag::Shift, {42, 110}},
        {"Ctrl+Alt+V", 9, ModifierFlag::Control | ModifierFlag::Option, {29, 56, 47}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        // Order matters as much as content, since modifiers must be down before the key: key 9
        // with Control and Shift gives 29, 42, 47, with the key's own code last.
        EXPECT_EQ(evdevChord(c.key, c.flags), c.codes);
    }
}

TEST(GnomeKeyboardSynth, HandsTheWholeTextToXTestsPlanning) {
    auto x11 = std::make_unique<test::FakeKeyboardSynth>();
    // Ownership moves into the synth below; this plain pointer keeps the fake in view and is valid
    // while the synth lives.
    auto* xtest = x11.get();
    xtest->mustWait = true;
    GnomeKeyboardSynth synth(std::move(x11), nullptr, [] { return true; });

    synth.prepareTyping(u"Grüße");

    EXPECT_EQ(xtest->prepared, std::vector<std::u16string>{u"Grüße"});
    EXPECT_FALSE(synth.typesWithoutWaiting(u"Grüße"));
}

TEST(GnomeKeyboardSynth, TypesIntoX11WindowsOnlyAndNeverWithoutAPortal) {
    auto x11 = std::make_unique<test::FakeKeyboardSynth>();
    auto* xtest = x11.get();
    bool x11Focused = true;
    GnomeKeyboardSynth synth(std::move(x11), nullptr, [&] { return x11Focused; });

    EXPECT_TRUE(synth.canTypeIntoFocusedWindow());
    EXPECT_TRUE(synth.canReach(AppIdentity{}).ok());
    EXPECT_TRUE(synth.typeText(u"ab").ok());
    EXPECT_TRUE(synth.pressChord(9, ModifierFlag::Control).ok());

    x11Focused = false;  // a native window
    EXPECT_FALSE(synth.canTypeIntoFocusedWindow());
    EXPECT_FALSE(synth.canReach(std::nullopt).ok());
    EXPECT_FALSE(synth.typeText(u"cd").ok());
    EXPECT_FALSE(synth.pressChord(9, ModifierFlag::Control).ok());
    // Still only the text and chord sent before the focus changed.
    EXPECT_EQ(xtest->chunks, std::vector<std::u16string>{u"ab"});
    EXPECT_EQ(xtest->chords.size(), 1u);
}

}  // namespace
}  // namespace parlovo
