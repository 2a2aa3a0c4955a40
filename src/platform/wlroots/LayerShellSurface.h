#pragma once
// A surface of our own on the overlay layer (layer-shell, wlroots compositors and KWin)
// that shows pixels handed to it: above every window, never given the keyboard focus
// (keyboard interactivity none), and transparent to the pointer (an empty input region),
// so clicks reach the window beneath. Placed centred at the bottom of the output the
// compositor chooses (the one the user last used), `bottomMargin` above the edge and
// above any panel that reserves space. No toolkit: the caller renders the overlay into
// premultiplied ARGB32 pixels (QImage::Format_ARGB32_Premultiplied) and hands them over.
//
// Thread-safe; every call hops to the connection's event thread and waits. The first
// show() after creation or hide() waits one round trip for the compositor to place the
// surface; later ones only queue the new pixels.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"

struct wl_surface;
struct wl_buffer;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace parlovo {

class WaylandConnection;

class LayerShellSurface {
public:
    struct Placement {
        int bottomMargin = 20;                      // surface pixels above the bottom edge
        std::string nameSpace = "parlovo-overlay";  // how the compositor knows the surface
    };

    // `connection` must outlive this object.
    LayerShellSurface(WaylandConnection& connection, Placement placement);
    explicit LayerShellSurface(WaylandConnection& connection) : LayerShellSurface(connection, Placement{}) {}
    ~LayerShellSurface();

    bool isAvailable() const;
    std::string unavailableReason() const;

    // Shows these pixels (width × height, `stride` pixels per row, drawn for `scale` device
    // pixels per surface pixel: width and height must be multiples of it), mapping the
    // surface first when it is not shown. The pixels are copied.
    Status show(const std::uint32_t* argb, int width, int height, int stride, int scale = 1);
    // Takes the surface off screen. Harmless when hidden.
    void hide();
    // Whether the compositor has put the surface on an output.
    bool isOnScreen() const;
    // The scale to draw for: the highest of the outputs the surface is on (1 while it is on
    // none). Does not wait for the event thread: asked before every frame.
    int scale() const { return scale_.load(); }

    // Event thread only (listeners).
    struct Listeners;

private:
    struct Buffer;

    // Event thread only.
    Status mapLocked(int width, int height);  // surface pixels
    void unmapLocked();
    Buffer* freeBufferLocked(int width, int height);
    void onConfigure(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void onClosed();
    void updateScaleLocked();

    WaylandConnection& connection_;
    const Placement placement_;
    std::string unavailableReason_;  // set in the constructor only

    // Event thread only.
    zwlr_layer_shell_v1* shell_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    bool closed_ = false;
    std::vector<const void*> outputs_;  // the wl_outputs the surface is on
    std::atomic<int> scale_{1};         // written on the event thread only
    int width_ = 0, height_ = 0;        // in surface pixels
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace parlovo
