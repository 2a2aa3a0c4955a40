#pragma once
// The active keyboard layout of a KDE Plasma session, from KWin on the session bus
// (org.kde.keyboard, /Layouts). KWin serves it only when the user has more than one
// layout: without it, the first layout is the active one. Any thread (blocking call).
#include <cstdint>
#include <optional>

namespace parlovo {

// The index of the active layout, nullopt when KWin does not say.
std::optional<std::uint32_t> kdeActiveLayout();

}  // namespace parlovo
