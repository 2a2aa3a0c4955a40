#include "main/PlatformBackends.h"

#include <QGuiApplication>

#include "base/DiagnosticLog.h"
#include "platform/kde/KGlobalAccelShortcuts.h"
#include "platform/wayland/UnavailableKeyboardMonitor.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wlroots/LayerShellSurface.h"
#include "platform/x11/X11KeyboardMonitor.h"
#include "ui/overlay/OverlayWindow.h"
#include "ui/overlay/RenderedOverlayPanel.h"

namespace parlovo {

PlatformBackends::PlatformBackends(MainQueue& main, SyntheticKeyLedger& ledger, SessionProbe session,
                                   CredentialStore* credentials)
    : choice_(session.choice()), connection_(session.takeConnection()) {
    if (choice_.session == SessionKind::X11) {
        delivery_ = std::make_unique<DeliveryBackends>(choice_, nullptr, ledger, std::vector<std::string>{}, nullptr,
                                                       &ownGrab_);
        // Shares ownGrab_ and the ledger with delivery, so what one records there the other can
        // see. Both must outlive the two objects.
        monitor_ = std::make_unique<X11KeyboardMonitor>(main, ledger, &ownGrab_);
        v2log(choice_.describe());
        return;
    }

    delivery_ = std::make_unique<DeliveryBackends>(choice_, connection_.get(), ledger, std::vector<std::string>{},
                                                   &heldChords_, &ownGrab_, credentials);
    monitor_ = std::make_unique<UnavailableKeyboardMonitor>();
    if (choice_.hotkeys == ServiceBackend::Kde) {
        // Uses the same heldChords_ as delivery, which links the shortcuts held down with the
        // typing side.
        shortcuts_ = std::make_unique<KGlobalAccelShortcuts>(&heldChords_);
        if (!shortcuts_->isAvailable()) {
            v2log("Global shortcuts unavailable: " + shortcuts_->unavailableReason());
            // Dropped so that globalShortcuts() returns null and the application does not switch
            // its hotkeys over to a dead service.
            shortcuts_.reset();
        }
    }
    if (choice_.overlay == ServiceBackend::Wayland) {
        // The overlay has a connection of its own, apart from the one delivery uses.
        overlayConnection_ = std::make_unique<WaylandConnection>();
        overlaySurface_ = std::make_shared<LayerShellSurface>(*overlayConnection_);
    }
    v2log(choice_.describe());

    // A back-end the compositor offers can still refuse us; say so once, at launch.
    for (const auto& line : delivery_->waylandRefusals()) v2log(line);
    if (overlaySurface_ && !overlaySurface_->isAvailable())
        v2log("Wayland overlay unavailable: " + overlaySurface_->unavailableReason());
}

PlatformBackends::~PlatformBackends() {
    // The Wayland objects before their connections.
    overlaySurface_.reset();
    shortcuts_.reset();
    monitor_.reset();
    delivery_.reset();
}

GlobalShortcuts* PlatformBackends::globalShortcuts() { return shortcuts_.get(); }

std::string PlatformBackends::launchProblem() const { return choice_.kdeAuthorisationProblem; }

std::string PlatformBackends::ownAppId() const {
    // A Wayland window's app_id is the desktop file's name; an X11 window's WM_CLASS class
    // is the application's name.
    if (choice_.frontmost == ServiceBackend::Wayland || choice_.frontmost == ServiceBackend::Kde)
        return QGuiApplication::desktopFileName().toStdString();
    return QGuiApplication::applicationName().toStdString();
}

OverlayParts PlatformBackends::makeOverlay() {
    if (overlaySurface_ && overlaySurface_->isAvailable()) {
        // Weak, so that a panel still held elsewhere cannot keep the surface alive past its
        // connection.
        std::weak_ptr<LayerShellSurface> weak = overlaySurface_;
        RenderedOverlayPanel::Sink sink;
        // failed remembers the last outcome, so a run of errors is logged once: fail, fail,
        // success, fail writes two lines.
        sink.present = [weak, failed = false](const std::uint32_t* argb, int w, int h, int stride, int scale) mutable {
            auto surface = weak.lock();
            if (!surface) return;
            Status s = surface->show(argb, w, h, stride, scale);
            if (!s && !failed) v2log("Overlay surface: " + s.error());
            failed = !s;
        };
        sink.withdraw = [weak] {
            if (auto surface = weak.lock()) surface->hide();
        };
        sink.scale = [weak] {
            auto surface = weak.lock();
            return surface ? surface->scale() : 1;
        };
        auto viewController = std::make_shared<OverlayViewControllerImpl>();
        auto panel = std::make_shared<RenderedOverlayPanel>(std::move(sink));
        panel->setContentView(viewController->view());
        return {viewController, panel};
    }
    // Used on X11, and on Wayland when no layer surface was chosen or it is unavailable.
    auto overlay = OverlayWindow::create();
    return {overlay.viewController, overlay.panel};
}

}  // namespace parlovo
