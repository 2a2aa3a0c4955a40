/*
 * Checks on a virtual clock that flash() yields a timed series of tint changes, and that a
 * destroyed flasher stays silent.
 */
#include "app/StatusItemFlasher.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

TEST(StatusItemFlasher, ThreeTintedTicksThenRestoredAfterTwoPointOneSeconds) {
    test::VirtualClock clock;
    std::vector<std::pair<double, bool>> shown;
    Seconds start = clock.now();
    // Times are rounded to tenths because repeated 0.3 s steps aren't exact in floating point, and
    // the pairs are compared for equality.
    auto flasher = std::make_shared<StatusItemFlasher>(
        clock, [&](bool tinted) { shown.emplace_back(std::round((clock.now() - start).count() * 10) / 10, tinted); });

    flasher->flash();
    clock.advance(5);

    EXPECT_EQ(shown,
              (std::vector<std::pair<double, bool>>{
                  {0.3, true}, {0.6, false}, {0.9, true}, {1.2, false}, {1.5, true}, {1.8, false}, {2.1, false}}));
    EXPECT_FALSE(flasher->isRunning());
}

TEST(StatusItemFlasher, DoesNothingOnceGone) {
    test::VirtualClock clock;
    int calls = 0;
    auto flasher = std::make_shared<StatusItemFlasher>(clock, [&](bool) { ++calls; });
    flasher->flash();
    // Drops the test's only reference before time moves.
    flasher.reset();
    clock.advance(5);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace parlovo
