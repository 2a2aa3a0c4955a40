#include "platform/qt/QtClipboard.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

ClipboardItem itemOf(const std::vector<std::string>& types) {
    ClipboardItem item;
    for (const auto& t : types) item.representations.emplace_back(t, std::vector<std::uint8_t>(t.begin(), t.end()));
    return item;
}

// GNOME's bridge hands a Wayland window the X11 targets last first, and Chromium reads the
// first text type there: text/plain;charset=utf-8 must be offered after text/plain (which
// Qt also offers as the Latin-1 targets STRING and TEXT). Every type keeps its own bytes.
TEST(QtClipboardOfferOrder, TheUtf8TextComesAfterThePlainTextAndNothingIsLost) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {{"text/plain;charset=utf-8", "text/plain", "com.parlovo.transcript", "x-kde-passwordManagerHint"},
         {"text/plain", "text/plain;charset=utf-8", "com.parlovo.transcript", "x-kde-passwordManagerHint"}},
        {{"text/plain;charset=utf-8", "text/html", "text/plain", "image/png"},
         {"text/html", "text/plain", "text/plain;charset=utf-8", "image/png"}},
        {{"text/plain", "text/plain;charset=utf-8"}, {"text/plain", "text/plain;charset=utf-8"}},
        {{"text/plain;charset=utf-8", "image/png"}, {"text/plain;charset=utf-8", "image/png"}},
        {{"text/plain", "text/html"}, {"text/plain", "text/html"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto offered = QtClipboard::offerOrder(itemOf(c.given));
        std::vector<std::string> types;
        for (const auto& [type, bytes] : offered) {
            types.push_back(type);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), type);
        }
        EXPECT_EQ(types, c.offered);
    }
}

}  // namespace
}  // namespace parlovo
