/*
 * Checks which pairs of window list and front window count as typed keys having somewhere to go. A
 * stub list with a switchable availability is handed to reachThroughWindowList next to a front
 * window, and refusal is expected only when an available list comes with no window.
 */
#include "platform/wayland/WaylandWindowList.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

class ListedWindows : public WaylandWindowList {
public:
    bool available = true;
    bool isAvailable() const override { return available; }
    std::string unavailableReason() const override { return available ? "" : "not granted"; }
    std::optional<AppIdentity> frontmost() const override { return std::nullopt; }
    bool activate(const AppIdentity&) override { return false; }
};

TEST(ReachThroughWindowList, KeysGoNowhereOnlyWhenAKnownListNamesNoActiveWindow) {
    ListedWindows granted, refused;
    refused.available = false;
    AppIdentity foot;
    foot.bundleId = "foot";
    const struct {
        const char* name;
        const WaylandWindowList* list;
        std::optional<AppIdentity> frontmost;
        bool reached;
    } cases[] = {
        {"an active window", &granted, foot, true},
        {"all windows closed or minimised", &granted, std::nullopt, false},
        {"no window list from the compositor", nullptr, std::nullopt, true},
        {"a window list not granted", &refused, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The front window comes from the row alone: the stub's own frontmost() is always nullopt,
        // even in the row that expects success.
        const Status reach = reachThroughWindowList(c.list, c.frontmost);
        EXPECT_EQ(reach.ok() ? "reached" : reach.error(), c.reached ? "reached" : "no window has the keyboard focus");
    }
}

}  // namespace
}  // namespace parlovo
