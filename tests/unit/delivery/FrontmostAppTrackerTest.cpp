/*
 * Drives the tracker with a fake workspace: it saves whichever app is in front and later activates
 * that one again. The log line after a save tells what the tracker holds, since these tests read
 * the saved app no other way.
 */
#include "delivery/FrontmostAppTrackerImpl.h"

#include <gtest/gtest.h>

#include "fakes/FakeWorkspace.h"
#include "fakes/LogCapture.h"

namespace parlovo::test {
namespace {

TEST(FrontmostAppTracker, SavesTheFrontmostAppButNotOurOwnWindows) {
    LogCapture logs;
    FakeWorkspace workspace;
    FrontmostAppTrackerImpl tracker(workspace, std::string("Parlovo"));

    struct Step {
        std::optional<AppIdentity> front;
        std::string line;
    };
    // The steps share one tracker, so order matters: our own window in the third step leaves XTerm
    // saved from the second, while having no app in front does replace the saved one.
    const std::vector<Step> steps = {
        {std::nullopt, "FrontmostAppTracker: saved nil (?)"},
        {FakeWorkspace::app("XTerm"), "FrontmostAppTracker: saved XTerm (XTerm)"},
        {FakeWorkspace::app("Parlovo"), "FrontmostAppTracker: saved XTerm (XTerm)"},  // our preferences window
        {FakeWorkspace::app("", "untitled"), "FrontmostAppTracker: saved untitled (?)"},
        {std::nullopt, "FrontmostAppTracker: saved nil (?)"},
    };
    for (const auto& s : steps) {
        workspace.frontmost = s.front;
        logs.clear();
        tracker.saveFrontmostApp();
        EXPECT_EQ(logs.lines(), std::vector<std::string>{s.line});
    }
}

TEST(FrontmostAppTracker, ReactivatesOnlyWhatWasSaved) {
    LogCapture logs;
    FakeWorkspace workspace;
    FrontmostAppTrackerImpl tracker(workspace, std::string("Parlovo"));
    // Nothing has been saved yet, so this must activate nothing.
    tracker.reactivateSavedApp();
    EXPECT_TRUE(workspace.activated.empty());

    AppIdentity kitty = FakeWorkspace::app("kitty");
    kitty.windowId = 42;
    workspace.frontmost = kitty;
    tracker.saveFrontmostApp();
    // Another app comes to the front after the save. Activating kitty with window 42 shows that
    // the saved identity is used, window included.
    workspace.frontmost = FakeWorkspace::app("Gedit");
    tracker.reactivateSavedApp();

    ASSERT_EQ(workspace.activated.size(), 1u);
    EXPECT_EQ(workspace.activated[0].bundleId, "kitty");
    EXPECT_EQ(workspace.activated[0].windowId, 42u);
}

}  // namespace
}  // namespace parlovo::test
