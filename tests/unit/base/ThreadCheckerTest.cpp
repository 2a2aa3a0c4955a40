/*
 * Checks which thread a ThreadChecker takes as its owner, before and after detach().
 */
#include "base/ThreadChecker.h"

#include <gtest/gtest.h>

#include <thread>

namespace parlovo {
namespace {

bool checkedFromAnotherThread(const ThreadChecker& checker) {
    bool result = true;
    std::thread([&] { result = checker.isOnOwnerThread(); }).join();
    return result;
}

TEST(ThreadCheckerTest, OnlyTheCreatingThreadOwnsItUntilDetachedThenTheNextCallerDoes) {
    ThreadChecker checker;
    const bool ownerBefore = checker.isOnOwnerThread();
    const bool otherBefore = checkedFromAnotherThread(checker);

    checker.detach();
    const bool otherAfterDetach = checkedFromAnotherThread(checker);  // binds that thread
    // Order matters: after detach() the first thread to ask becomes the owner. The other thread
    // asked just above, so the creator is now refused; asking here first would have bound the
    // creator again.
    const bool creatorAfterDetach = checker.isOnOwnerThread();

    EXPECT_TRUE(ownerBefore);
    EXPECT_FALSE(otherBefore);
    EXPECT_TRUE(otherAfterDetach);
    EXPECT_FALSE(creatorAfterDetach);
}

}  // namespace
}  // namespace parlovo
