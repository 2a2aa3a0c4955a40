/*
 * Routes keys by the kind of window that has the focus: to the X11 synth when an X11 window has
 * it, otherwise to the portal, which gets chords only. canTypeIntoFocusedWindow makes that choice,
 * and canReach, typeText and pressChord each ask it again, so the route follows the focus from
 * call to call. The calls that deal with temporary bindings and held modifiers go to the X11 synth
 * whatever has the focus. The portal may be null; the X11 synth may not.
 */
#include "platform/gnome/GnomeKeyboardSynth.h"

#include "platform/KeyboardMonitor.h"
#include "platform/MacKeyCodes.h"
#include "platform/portal/RemoteDesktopPortal.h"

namespace parlovo {

namespace {

// linux/input-event-codes.h
constexpr int kEvdevLeftCtrl = 29;
constexpr int kEvdevLeftShift = 42;
constexpr int kEvdevLeftAlt = 56;
constexpr int kEvdevLeftMeta = 125;

}  // namespace

std::vector<int> evdevChord(std::uint16_t macKeyCode, std::uint64_t flags) {
    // Looked up before any modifier is added, so a key without a code gives an empty list and not
    // a chord of bare modifiers.
    const auto key = evdevForMacKeyCode(macKeyCode);
    if (!key) return {};
    std::vector<int> codes;
    // The order is fixed, whatever the flags: Control with Shift gives 29, 42 and then the key.
    if (flags & ModifierFlag::Control) codes.push_back(kEvdevLeftCtrl);
    if (flags & ModifierFlag::Shift) codes.push_back(kEvdevLeftShift);
    if (flags & ModifierFlag::Option) codes.push_back(kEvdevLeftAlt);
    if (flags & ModifierFlag::Command) codes.push_back(kEvdevLeftMeta);
    codes.push_back(static_cast<int>(*key));
    return codes;
}

GnomeKeyboardSynth::GnomeKeyboardSynth(std::unique_ptr<KeyboardSynth> x11, std::shared_ptr<RemoteDesktopPortal> portal,
                                       std::function<bool()> x11WindowFocused)
    : x11_(std::move(x11)), portal_(std::move(portal)), x11WindowFocused_(std::move(x11WindowFocused)) {}

GnomeKeyboardSynth::~GnomeKeyboardSynth() = default;

// True with the portal alone, so being available does not mean that text can be typed.
bool GnomeKeyboardSynth::isAvailable() const { return x11_->isAvailable() || (portal_ && portal_->isAvailable()); }

// The focus callback is asked only if the X11 synth is available; it must hold a function, since
// calling an empty std::function throws.
bool GnomeKeyboardSynth::canTypeIntoFocusedWindow() const { return x11_->isAvailable() && x11WindowFocused_(); }

Status GnomeKeyboardSynth::canReach(const std::optional<AppIdentity>& frontmost) const {
    if (canTypeIntoFocusedWindow()) return x11_->canReach(frontmost);
    if (!portal_) return Status::failure("the focused window is not an X11 window and there is no remote-input portal");
    if (!portal_->isAvailable())
        return Status::failure("the focused window is not an X11 window and the remote-input portal is unavailable: " +
                               portal_->unavailableReason());
    return success();
}

Status GnomeKeyboardSynth::typeText(const std::u16string& chunk) {
    // Checked for each chunk: if the focus moves to a native window in the middle of a text, the
    // next chunk fails here.
    if (!canTypeIntoFocusedWindow())
        return Status::failure("no typing into native Wayland windows on GNOME (only a paste through the clipboard)");
    return x11_->typeText(chunk);
}

void GnomeKeyboardSynth::prepareTyping(const std::u16string& text) { x11_->prepareTyping(text); }

bool GnomeKeyboardSynth::typesWithoutWaiting(const std::u16string& text) { return x11_->typesWithoutWaiting(text); }

bool GnomeKeyboardSynth::hasTemporaryBindings() const { return x11_->hasTemporaryBindings(); }

std::chrono::milliseconds GnomeKeyboardSynth::timeUntilBindingsUndoable() const {
    return x11_->timeUntilBindingsUndoable();
}

// Not tied to the focus, so it gets through even when the focus has left the X11 window since
// typing began.
void GnomeKeyboardSynth::finishTyping() { x11_->finishTyping(); }

Status GnomeKeyboardSynth::pressChord(std::uint16_t keyCode, std::uint64_t flags) {
    if (canTypeIntoFocusedWindow()) return x11_->pressChord(keyCode, flags);
    // Only a null portal is ruled out here; other portal trouble comes back as the status of
    // pressKeys.
    if (!portal_) return Status::failure("no remote-input portal");
    const auto codes = evdevChord(keyCode, flags);
    if (codes.empty()) return Status::failure("the key has no evdev code");
    return portal_->pressKeys(codes);
}

std::vector<std::string> GnomeKeyboardSynth::heldModifiers() const { return x11_->heldModifiers(); }

void GnomeKeyboardSynth::releaseHeldModifiers() { x11_->releaseHeldModifiers(); }

}  // namespace parlovo
