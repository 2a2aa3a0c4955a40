#include "platform/x11/XServerTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace parlovo {
namespace {

// The server's clock stands at `first` when ours reads 100 s; later events must keep the
// server's distances, across the 32-bit wrap too, however late we read them.
TEST(XServerTime, KeepsTheServersDistancesAcrossTheWrap) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> serverMs;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"plain", {5000, 5250, 5550}, {100.0, 100.25, 100.55}},
        {"across the wrap", {0xFFFFFF9Cu, 0x00000096u}, {100.0, 100.25}},
        {"a late event from before the wrap",
         {0xFFFFFF9Cu, 0x00000096u, 0xFFFFFFCEu, 0x000000C8u},
         {100.0, 100.25, 100.05, 100.30}},
    };
    for (const auto& c : cases) {
        double ourClock = 100;
        XServerTime time([&] { return ourClock; });
        for (std::size_t i = 0; i < c.serverMs.size(); ++i) {
            const double converted = time.toMonotonic(c.serverMs[i]);
            ourClock += 7;  // a busy reader: our clock at reading time does not matter
            EXPECT_NEAR(converted, c.expected[i], 1e-6) << c.name << " #" << i;
        }
    }
}

}  // namespace
}  // namespace parlovo
