#pragma once
// Whether a compositing manager draws this X screen: a translucent window shows what lies
// beneath it only then; without one its transparent pixels are black. GUI thread; one round
// trip to the X server on Qt's connection.
namespace parlovo {

// True when a client owns the selection _NET_WM_CM_S<screen> of the default screen, and on
// every platform but X11 (Wayland compositors always composite).
bool compositingManagerRunning();

}  // namespace parlovo
