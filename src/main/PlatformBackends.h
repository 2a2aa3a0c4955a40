#pragma once
// The platform services of this desktop session, chosen once at launch (SessionProbe):
// X11 for an X11 session, exactly as before; on a Wayland session the Wayland back-end for
// what the compositor offers and X11 through XWayland where it still works. Logs one line
// naming the back-ends and what is missing.
//
// Create on the main thread after the QApplication; it must outlive every object given
// its services (the Wayland objects die with their connections, which it owns).
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "main/DeliveryBackends.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyboardMonitor.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/session/SessionProbe.h"

namespace parlovo {

class MainQueue;
class WaylandConnection;
class LayerShellSurface;
class KGlobalAccelShortcuts;

class PlatformBackends {
public:
    // `main` and `ledger` must outlive this object; `session` is this start's probe (its
    // Wayland connection becomes ours). `credentials` (may be null) must outlive it too.
    PlatformBackends(MainQueue& main, SyntheticKeyLedger& ledger, SessionProbe session,
                     CredentialStore* credentials = nullptr);
    ~PlatformBackends();
    PlatformBackends(const PlatformBackends&) = delete;
    PlatformBackends& operator=(const PlatformBackends&) = delete;

    const BackendChoice& choice() const { return choice_; }
    DeliveryBackends& delivery() { return *delivery_; }
    KeyboardMonitor& keyboardMonitor() { return *monitor_; }
    // The desktop's global shortcuts where the gestures must be chords registered with it
    // (KDE Plasma on Wayland); null elsewhere or when the service is not there.
    GlobalShortcuts* globalShortcuts();
    // What the user must do before delivery can work (fit to log and show); empty when
    // nothing.
    std::string launchProblem() const;
    // The identifier our own windows have as the frontmost application.
    std::string ownAppId() const;
    // The overlay: rendered onto a layer-shell surface of our own when the session has
    // one, else the toolkit window. Main thread; call once.
    OverlayParts makeOverlay();

private:
    BackendChoice choice_;
    OwnKeyboardGrab ownGrab_;  // set by the X11 keyboard monitor, read by the secure-input check
    // Connections first: the objects below are destroyed before them.
    std::unique_ptr<WaylandConnection> connection_;
    std::unique_ptr<WaylandConnection> overlayConnection_;  // painting never waits behind typing
    HeldChordModifiers heldChords_;  // before the shortcuts that write and the typing that reads it
    std::unique_ptr<DeliveryBackends> delivery_;
    std::unique_ptr<KeyboardMonitor> monitor_;
    std::unique_ptr<KGlobalAccelShortcuts> shortcuts_;
    std::shared_ptr<LayerShellSurface> overlaySurface_;
};

}  // namespace parlovo
