#include "main/PlatformBackends.h"

#include <QGuiApplication>
#include <cstdlib>

#include "base/DiagnosticLog.h"
#include "platform/linux/X11KeyboardMonitor.h"
#include "platform/linux/X11KeyboardSynth.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/LayerShellSurface.h"
#include "platform/linux/wayland/UnavailableKeyboardMonitor.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandKeyboardSynth.h"
#include "platform/linux/wayland/WaylandToplevelTracker.h"
#include "platform/linux/wayland/WaylandWorkspace.h"
#include "platform/qt/QtClipboard.h"
#include "ui/overlay/OverlayWindow.h"
#include "ui/overlay/RenderedOverlayPanel.h"

namespace parlovo {

void PlatformBackends::chooseToolkitPlatform() {
    if (const char* set = std::getenv("QT_QPA_PLATFORM"); set && *set) return;
    const BackendChoice choice = BackendChoice::probe();
    if (!choice.toolkitPlatform.empty()) setenv("QT_QPA_PLATFORM", choice.toolkitPlatform.c_str(), 1);
}

PlatformBackends::PlatformBackends(MainQueue& main, SyntheticKeyLedger& ledger) {
    const SessionEnvironment env = SessionEnvironment::fromProcess();
    if (!env.waylandDisplay) {
        choice_ = BackendChoice::choose(env, std::nullopt);
        synth_ = std::make_unique<X11KeyboardSynth>(ledger);
        monitor_ = std::make_unique<X11KeyboardMonitor>(main, ledger);
        clipboard_ = std::make_shared<QtClipboard>();
        workspace_ = std::make_shared<X11Workspace>();
        v2log(choice_.describe());
        return;
    }

    connection_ = std::make_unique<WaylandConnection>();
    if (connection_->isConnected())
        choice_ = BackendChoice::choose(env, connection_->capabilities());
    else
        choice_ = BackendChoice::choose(env, std::nullopt, connection_->unavailableReason());

    if (choice_.typing == ServiceBackend::X11)
        synth_ = std::make_unique<X11KeyboardSynth>(ledger);
    else  // also when there is none: it says why
        synth_ = std::make_unique<WaylandKeyboardSynth>(*connection_, &ledger);
    monitor_ = std::make_unique<UnavailableKeyboardMonitor>();
    if (choice_.clipboard == ServiceBackend::Wayland)
        clipboard_ = std::make_shared<DataControlClipboard>(*connection_);
    else
        clipboard_ = std::make_shared<QtClipboard>();
    if (choice_.frontmost == ServiceBackend::X11) {
        workspace_ = std::make_shared<X11Workspace>();
    } else {
        if (choice_.frontmost == ServiceBackend::Wayland)
            tracker_ = std::make_unique<WaylandToplevelTracker>(*connection_);
        workspace_ = std::make_shared<WaylandWorkspace>(tracker_.get(), synth_->isAvailable());
    }
    if (choice_.overlay == ServiceBackend::Wayland) {
        overlayConnection_ = std::make_unique<WaylandConnection>();
        overlaySurface_ = std::make_shared<LayerShellSurface>(*overlayConnection_);
    }
    v2log(choice_.describe());

    // A back-end the compositor offers can still refuse us; say so once, at launch.
    auto report = [](const char* what, bool ok, const std::string& reason) {
        if (!ok) v2log(std::string("Wayland ") + what + " unavailable: " + reason);
    };
    if (auto* wayland = dynamic_cast<WaylandKeyboardSynth*>(synth_.get()))
        report("typing", wayland->isAvailable(), wayland->unavailableReason());
    if (auto* dataControl = dynamic_cast<DataControlClipboard*>(clipboard_.get()))
        report("clipboard", dataControl->isAvailable(), dataControl->unavailableReason());
    if (tracker_) report("window list", tracker_->isAvailable(), tracker_->unavailableReason());
    if (overlaySurface_) report("overlay", overlaySurface_->isAvailable(), overlaySurface_->unavailableReason());
}

PlatformBackends::~PlatformBackends() {
    // The Wayland objects before their connections (members go in reverse order of
    // declaration, but the shared ones must not hold on past this point).
    overlaySurface_.reset();
    workspace_.reset();
    tracker_.reset();
    clipboard_.reset();
    monitor_.reset();
    synth_.reset();
}

std::string PlatformBackends::ownAppId() const {
    // A Wayland window's app_id is the desktop file's name; an X11 window's WM_CLASS class
    // is the application's name.
    if (choice_.frontmost == ServiceBackend::Wayland) return QGuiApplication::desktopFileName().toStdString();
    return QGuiApplication::applicationName().toStdString();
}

OverlayParts PlatformBackends::makeOverlay() {
    if (overlaySurface_ && overlaySurface_->isAvailable()) {
        std::weak_ptr<LayerShellSurface> weak = overlaySurface_;
        RenderedOverlayPanel::Sink sink;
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
    auto overlay = OverlayWindow::create();
    return {overlay.viewController, overlay.panel};
}

}  // namespace parlovo
