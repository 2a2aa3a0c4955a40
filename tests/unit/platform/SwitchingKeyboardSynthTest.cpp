/*
 * Checks a keyboard synth made of two others and a focus predicate, and the bookkeeping of
 * modifiers held by pressed chords. The synth asks the predicate anew when text or a chord is
 * sent: true leads to the first part, false to the second, so flipping a captured bool between
 * calls stands for the user changing windows. Cleaning up is the exception, since it must also
 * reach a part that has lost the focus. The fakes record what they were given.
 */
#include "platform/SwitchingKeyboardSynth.h"

#include <gtest/gtest.h>

#include "fakes/FakeKeyboardSynth.h"
#include "platform/HeldChordModifiers.h"
#include "platform/UnavailableKeyboardSynth.h"

namespace parlovo {
namespace {

using test::FakeKeyboardSynth;

TEST(SwitchingKeyboardSynth, EachCallGoesToThePartTheFocusedWindowNeeds) {
    FakeKeyboardSynth xtest, fakeInput;
    fakeInput.asciiOnly = true;  // as KWin's fake input on a US layout
    bool x11WindowFocused = true;
    SwitchingKeyboardSynth synth(xtest, fakeInput, [&] { return x11WindowFocused; });

    EXPECT_TRUE(synth.canType(u"你好"));
    ASSERT_TRUE(synth.typeText(u"你好"));
    x11WindowFocused = false;
    EXPECT_FALSE(synth.canType(u"你好"));
    ASSERT_TRUE(synth.typeText(u"hi"));
    ASSERT_TRUE(synth.pressChord(9, 0x40000));

    EXPECT_EQ(xtest.chunks, (std::vector<std::u16string>{u"你好"}));
    EXPECT_EQ(fakeInput.chunks, (std::vector<std::u16string>{u"hi"}));
    EXPECT_TRUE(xtest.chords.empty());
    EXPECT_EQ(fakeInput.chords.size(), 1u);
}

TEST(SwitchingKeyboardSynth, BindingsLeftByEitherPartAreUndoneWhateverHasTheFocusLater) {
    FakeKeyboardSynth xtest, fakeInput;
    xtest.leavesBindings = true;
    bool x11WindowFocused = true;
    SwitchingKeyboardSynth synth(xtest, fakeInput, [&] { return x11WindowFocused; });
    ASSERT_TRUE(synth.typeText(u"é"));
    x11WindowFocused = false;

    // The predicate now picks fakeInput, which left nothing behind; the answer has to take in
    // xtest too, or the binding made for é would outlive the typing.
    EXPECT_TRUE(synth.hasTemporaryBindings());
    synth.finishTyping();
    EXPECT_EQ(xtest.finishCalls, 1);
    EXPECT_FALSE(synth.hasTemporaryBindings());
}

TEST(SwitchingKeyboardSynth, ANativeWindowOutOfReachFailsTheDeliveryWithTheReason) {
    FakeKeyboardSynth xtest;
    UnavailableKeyboardSynth none("the focused window is a native Wayland window");
    SwitchingKeyboardSynth synth(xtest, none, [] { return false; });

    const Status reach = synth.canReach(AppIdentity{});
    const Status typed = synth.typeText(u"hello");
    ASSERT_FALSE(reach);
    EXPECT_EQ(reach.error(), "the focused window is a native Wayland window");
    EXPECT_FALSE(synth.canType(u"hello"));
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), "the focused window is a native Wayland window");
    EXPECT_FALSE(synth.pressChord(9, 0x40000));
    EXPECT_TRUE(xtest.chunks.empty());
}

TEST(HeldChordModifiers, NamesTheModifiersOfEveryChordPressedAndNotYetReleased) {
    HeldChordModifiers held;
    held.pressed("toggle", ModifierFlag::Control | ModifierFlag::Option);
    // The repeat must not count as a second press: a counter would stand at two here, and the
    // single release below would leave Alt held.
    held.pressed("toggle", ModifierFlag::Control | ModifierFlag::Option);  // key repeat
    held.pressed("hold", ModifierFlag::Control | ModifierFlag::Command);
    EXPECT_EQ(held.names(), (std::vector<std::string>{"Control", "Alt", "Super"}));

    held.released("toggle");
    // Alt came from "toggle" alone and goes with it; Control stays because "hold" still needs it.
    EXPECT_EQ(held.names(), (std::vector<std::string>{"Control", "Super"}));
    held.clear();
    EXPECT_TRUE(held.names().empty());
}

}  // namespace
}  // namespace parlovo
