#pragma once
// What became of one delivery, reported once it has run. `Delivered` means a back-end
// that reaches the focused window sent the text (typed, or pasted by its chord); nothing
// else may be reported to the user as pasted. `NotDelivered` carries the reason in words
// fit for the log ("no window has the keyboard focus", "typing failed: …").
//
// Back-ends take part through KeyboardSynth: canReach() says, before anything is sent,
// that the focused window is out of their reach (a native Wayland window for keys sent
// through XWayland, say), and a failed typeText()/pressChord() after the first key ends
// the delivery as NotDelivered with the back-end's own words.
//
// `NotFocused` comes only from a delivery meant for one window (pasteTextInto): that
// window was not focused when the delivery's turn came, so nothing was sent and the text
// may go later.
#include <string>
#include <utility>

namespace parlovo {

struct DeliveryResult {
    enum class Outcome { Delivered, NotDelivered, NotFocused };
    Outcome outcome = Outcome::Delivered;
    std::string reason;  // empty when delivered

    static DeliveryResult delivered() { return {}; }
    static DeliveryResult notDelivered(std::string why) { return {Outcome::NotDelivered, std::move(why)}; }
    static DeliveryResult notFocused(std::string why) { return {Outcome::NotFocused, std::move(why)}; }
    bool wasDelivered() const { return outcome == Outcome::Delivered; }
};

}  // namespace parlovo
