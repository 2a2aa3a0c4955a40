/*
 * Checks that a token taken from an owner's Liveness tells queued work whether that owner still
 * exists.
 */
#include "base/Liveness.h"

#include <gtest/gtest.h>

#include <optional>

#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

struct Owner {
    explicit Owner(int& ran) : ran(ran) {}
    void schedule(test::VirtualClock& clock) {
        // The token is captured beside this and tested first, because this dangles once the owner
        // is gone.
        clock.post([this, alive = alive_.token()] {
            if (alive) ++ran;
        });
    }
    int& ran;
    Liveness alive_;
};

TEST(LivenessTest, WorkQueuedByAnOwnerRunsWhileItLivesAndNotAfterItIsGone) {
    test::VirtualClock clock;
    int ran = 0;
    std::optional<Owner> living(std::in_place, ran);
    std::optional<Owner> gone(std::in_place, ran);
    living->schedule(clock);
    gone->schedule(clock);

    // Both jobs are still queued here, and only the one of living may count.
    gone.reset();
    clock.runUntilIdle();

    EXPECT_EQ(ran, 1);
}

TEST(LivenessTest, ACopiedOwnerHasATokenOfItsOwn) {
    std::optional<Liveness> original(std::in_place);
    // Sharing state with the original would expire the copy's tokens too early.
    const Liveness copy = *original;
    const auto originalToken = original->token();
    const auto copyToken = copy.token();

    original.reset();

    EXPECT_TRUE(originalToken.expired());
    EXPECT_FALSE(copyToken.expired());
    EXPECT_TRUE(Liveness::Token().expired());
}

}  // namespace
}  // namespace parlovo
