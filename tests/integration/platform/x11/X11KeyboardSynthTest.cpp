// X11KeyboardSynth against the test desktop's X server: when its temporary bindings may go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/SyntheticKeyLedger.h"
#include "platform/x11/X11KeyboardSynth.h"

namespace parlovo {
namespace {

using std::chrono::milliseconds;

// A character outside every layout is typed on a spare key code bound to it; the binding may
// be undone only the rebinding pause after the last key typed on it, whatever is typed after
// that without it, and at once when nothing is bound.
TEST(X11KeyboardSynth, BindingsMayBeUndoneTheRebindPauseAfterTheLastKeyOnThem) {
    if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    SyntheticKeyLedger ledger;
    X11KeyboardSynth synth(ledger);
    ASSERT_TRUE(synth.isAvailable()) << synth.unavailableReason();

    ASSERT_TRUE(synth.typeText(u"ab").ok());
    const bool boundAfterAscii = synth.hasTemporaryBindings();
    const milliseconds waitAfterAscii = synth.timeUntilBindingsUndoable();

    ASSERT_TRUE(synth.typeText(u"\u4F60").ok());  // 你
    const milliseconds waitAfterBound = synth.timeUntilBindingsUndoable();
    ASSERT_TRUE(synth.typeText(u"cd").ok());
    const milliseconds waitAfterMoreAscii = synth.timeUntilBindingsUndoable();
    const bool boundBeforeFinish = synth.hasTemporaryBindings();

    synth.finishTyping();

    EXPECT_FALSE(boundAfterAscii);
    EXPECT_EQ(waitAfterAscii, milliseconds(0));
    EXPECT_TRUE(boundBeforeFinish);
    EXPECT_GT(waitAfterBound, milliseconds(0));
    EXPECT_LE(waitAfterBound, X11KeyboardSynth::kRebindPause);
    EXPECT_LE(waitAfterMoreAscii, waitAfterBound);  // keys off the binding do not extend it
    EXPECT_FALSE(synth.hasTemporaryBindings());
    EXPECT_EQ(synth.timeUntilBindingsUndoable(), milliseconds(0));
}

}  // namespace
}  // namespace parlovo
