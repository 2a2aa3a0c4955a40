/*
 * Puts caller-rendered pixels on an overlay surface by way of shared-memory buffers. show() checks
 * its arguments on the caller's thread, then hops to the event thread, where it maps the surface
 * if there is none, picks a free buffer, copies the pixels in and commits. Compositor events come
 * back through static listener callbacks into the same members: configure and closed set flags
 * that mapLocked() and show() read, enter and leave keep the output list the scale is derived
 * from, and release frees a buffer for reuse. No mutex guards this state; being on the event
 * thread does, and the scale is atomic for readers elsewhere.
 */
#include "platform/wlroots/LayerShellSurface.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "platform/wayland/AnonymousFile.h"
#include "platform/wayland/WaylandConnection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace parlovo {

namespace {

// Frames the compositor has not released yet; with all of them busy a new frame is dropped
// rather than piling up memory behind a compositor that does not keep up.
constexpr std::size_t kMaxBuffers = 3;

}  // namespace

// Held by unique_ptr because its address is the release listener's data pointer: it must stay put
// while the vector grows or erases.
struct LayerShellSurface::Buffer {
    AnonymousFile file;
    wl_buffer* buffer = nullptr;
    int width = 0, height = 0;
    // True from the frame that hands the buffer over until the compositor's release event; in
    // between the pixels may be being read and must not be written.
    bool busy = false;

    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
    }
};

struct LayerShellSurface::Listeners {
    static void release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
    static void enter(void* data, wl_surface*, wl_output* output) {
        auto* self = static_cast<LayerShellSurface*>(data);
        // A surface can overlap several outputs at once, so they are collected rather than
        // replaced.
        self->outputs_.push_back(output);
        self->updateScaleLocked();
    }
    static void leave(void* data, wl_surface*, wl_output* output) {
        auto* self = static_cast<LayerShellSurface*>(data);
        auto& outputs = self->outputs_;
        outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
        self->updateScaleLocked();
    }
    static void configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
        static_cast<LayerShellSurface*>(data)->onConfigure(serial, w, h);
    }
    static void closed(void* data, zwlr_layer_surface_v1*) { static_cast<LayerShellSurface*>(data)->onClosed(); }

    // libwayland keeps the pointer to a listener table, not a copy, so these need static storage.
    static constexpr wl_buffer_listener kBuffer{release};
    static constexpr wl_surface_listener kSurface{enter, leave};
    static constexpr zwlr_layer_surface_v1_listener kLayer{configure, closed};
};

LayerShellSurface::LayerShellSurface(WaylandConnection& connection, Placement placement)
    : connection_(connection), placement_(std::move(placement)) {
    if (!connection_.isConnected()) {
        unavailableReason_ = connection_.unavailableReason();
        return;
    }
    // run() waits for the lambda, so capturing by reference works and the reason is settled before
    // the constructor returns.
    bool ran = connection_.run([&] {
        if (!connection_.compositor() || !connection_.shm()) {
            unavailableReason_ = "the Wayland compositor offers no surfaces or shared memory";
            return;
        }
        shell_ = static_cast<zwlr_layer_shell_v1*>(connection_.bind(&zwlr_layer_shell_v1_interface, 3));
        if (!shell_) unavailableReason_ = "the Wayland compositor offers no layer shell (overlay)";
    });
    if (!ran) unavailableReason_ = "the Wayland event thread is not running";
}

LayerShellSurface::~LayerShellSurface() {
    connection_.run([&] {
        // The surface goes before the buffers it shows and the shell that made its role.
        unmapLocked();
        buffers_.clear();
        if (shell_) {
            // The shell has a destroy request from version 3 on; with an older one, only the local
            // proxy can be freed.
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(shell_)) >= 3)
                zwlr_layer_shell_v1_destroy(shell_);
            else
                wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell_));
        }
        shell_ = nullptr;
        connection_.roundtrip();
    });
}

bool LayerShellSurface::isAvailable() const { return unavailableReason_.empty() && connection_.isConnected(); }

std::string LayerShellSurface::unavailableReason() const {
    // A connection lost after construction leaves our own reason empty, so the connection's is
    // given.
    if (unavailableReason_.empty() && !connection_.isConnected()) return connection_.unavailableReason();
    return unavailableReason_;
}

// Layer-shell accepts a buffer only after its first configure has been acknowledged, hence the
// immediate ack; the serial says which proposal is meant.
void LayerShellSurface::onConfigure(std::uint32_t serial, std::uint32_t, std::uint32_t) {
    // We keep the size we asked for; the compositor only proposes.
    if (layer_) zwlr_layer_surface_v1_ack_configure(layer_, serial);
    configured_ = true;
}

// Only notes the event. The proxies are destroyed outside this callback: by mapLocked() if it is
// waiting for placement, else by the next show(), hide() or the destructor.
void LayerShellSurface::onClosed() { closed_ = true; }

// Creates the surface with its overlay role and waits for the answer. The first commit must carry
// no buffer: it asks for a configure, and show() attaches pixels only after success here.
Status LayerShellSurface::mapLocked(int width, int height) {
    surface_ = wl_compositor_create_surface(connection_.compositor());
    wl_surface_add_listener(surface_, &Listeners::kSurface, this);
    // An empty input region: pointer events go to whatever lies beneath.
    wl_region* none = wl_compositor_create_region(connection_.compositor());
    wl_surface_set_input_region(surface_, none);
    // The surface has copied the region, so it can go at once.
    wl_region_destroy(none);

    layer_ = zwlr_layer_shell_v1_get_layer_surface(shell_, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                   placement_.nameSpace.c_str());
    zwlr_layer_surface_v1_add_listener(layer_, &Listeners::kLayer, this);
    zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // Anchored to one edge only, the surface is centred along it; the margin counts for that edge.
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
    zwlr_layer_surface_v1_set_margin(layer_, 0, 0, placement_.bottomMargin, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // Cleared before the commit: the answers arrive during the round trip, and flags left from an
    // earlier mapping would pass for them.
    configured_ = false;
    closed_ = false;
    wl_surface_commit(surface_);
    if (!connection_.roundtrip()) return Status::failure(connection_.unavailableReason());
    if (closed_ || !configured_) {
        unmapLocked();
        return Status::failure("the compositor did not place the overlay surface");
    }
    width_ = width;
    height_ = height;
    return success();
}

// Does nothing harmful when nothing is mapped. The role object must go before its wl_surface.
// Buffers are kept for the next show().
void LayerShellSurface::unmapLocked() {
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = false;
    outputs_.clear();
    // A destroyed surface gets no leave events, so the list is emptied by hand and the scale falls
    // back to 1.
    updateScaleLocked();
}

// Returns an idle buffer of exactly this size, making one if there is room. Null means that too
// many are busy or that no shared memory could be had.
LayerShellSurface::Buffer* LayerShellSurface::freeBufferLocked(int width, int height) {
    // Buffers of another size are of no more use once the compositor let go of them.
    buffers_.erase(
        std::remove_if(buffers_.begin(), buffers_.end(),
                       [&](const auto& b) { return !b->busy && (b->width != width || b->height != height); }),
        buffers_.end());
    // Any idle buffer left here has the right size, since the erase spared other sizes only while
    // busy.
    for (auto& b : buffers_)
        if (!b->busy) return b.get();
    // Busy buffers of an old size count too: with three of them held, the first frame after a
    // resize is dropped.
    if (buffers_.size() >= kMaxBuffers) return nullptr;
    // Four bytes per pixel without padding: 400×80 gives a stride of 1600 and a file of 128000
    // bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    auto file = AnonymousFile::create("parlovo-overlay", stride * static_cast<std::size_t>(height));
    if (!file) return nullptr;
    auto b = std::make_unique<Buffer>();
    b->file = std::move(file.value());
    b->width = width;
    b->height = height;
    wl_shm_pool* pool = wl_shm_create_pool(connection_.shm(), b->file.fd(), static_cast<int32_t>(b->file.size()));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<int32_t>(stride), WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, so the pool object is no longer needed.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(b->buffer, &Listeners::kBuffer, b.get());
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

// `argb` is read on the event thread while this call waits, so it need only stay valid until the
// return.
Status LayerShellSurface::show(const std::uint32_t* argb, int width, int height, int stride, int scale) {
    if (!isAvailable()) return Status::failure(unavailableReason());
    if (!argb || width <= 0 || height <= 0 || stride < width) return Status::failure("no pixels to show");
    // The compositor ends the whole connection for a buffer that does not divide by its scale.
    if (scale < 1 || width % scale != 0 || height % scale != 0)
        return Status::failure("the overlay picture does not match its scale");
    const int surfaceWidth = width / scale, surfaceHeight = height / scale;
    Status result = success();
    bool ran = connection_.run([&] {
        // The compositor closed the surface since the last frame: drop the remains and map anew.
        if (closed_) unmapLocked();
        if (!layer_) {
            if (Status s = mapLocked(surfaceWidth, surfaceHeight); !s) {
                result = s;
                return;
            }
        } else if (surfaceWidth != width_ || surfaceHeight != height_) {
            // Takes effect with the next commit, so new size and new pixels arrive together
            // without a round trip.
            zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(surfaceWidth),
                                           static_cast<std::uint32_t>(surfaceHeight));
            width_ = surfaceWidth;
            height_ = surfaceHeight;
        }
        Buffer* b = freeBufferLocked(width, height);
        if (!b) {
            result = Status::failure("the compositor still holds every overlay buffer; frame dropped");
            return;
        }
        auto* dst = static_cast<std::uint32_t*>(b->file.data());
        // Row by row, as source rows may be longer than ours: with width 400 and stride 416, 16
        // pixels are skipped after each row.
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * width, argb + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(width) * 4);
        b->busy = true;
        // With scale 2, a 400×80 buffer covers 200×40 surface pixels, the size asked for above.
        wl_surface_set_buffer_scale(surface_, scale);
        updateScaleLocked();  // an output's scale may have changed since we entered it
        wl_surface_attach(surface_, b->buffer, 0, 0);
        // Counted in buffer pixels, so not divided by the scale.
        wl_surface_damage_buffer(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
        wl_display_flush(connection_.display());
    });
    if (!ran) return Status::failure("the Wayland event thread is not running");
    return result;
}

void LayerShellSurface::hide() {
    connection_.run([&] {
        unmapLocked();
        wl_display_flush(connection_.display());
    });
}

bool LayerShellSurface::isOnScreen() const {
    bool on = false;
    // Mapped but not yet entered counts as off screen; so does an event thread that does not run
    // this.
    connection_.run([&] { on = layer_ && !outputs_.empty(); });
    return on;
}

// Outputs of scale 1 and 2 give 2. The result is built in a local and stored once, so scale()
// cannot see a value from halfway.
void LayerShellSurface::updateScaleLocked() {
    int scale = 1;
    for (const void* output : outputs_) scale = std::max(scale, connection_.outputScale(output));
    scale_ = scale;
}

}  // namespace parlovo
