/*
 * Builds the overlay's controller and panel and joins them: view() creates the widgets on demand,
 * and setContentView() makes the panel their owner.
 */
#include "ui/overlay/OverlayWindow.h"

namespace parlovo {

OverlayWindow OverlayWindow::create(OverlayPanelImpl::DesktopSource source,
                                    OverlayPanelImpl::CompositingSource compositing) {
    OverlayWindow overlay;
    overlay.viewController = std::make_shared<OverlayViewControllerImpl>();
    overlay.panel = std::make_shared<OverlayPanelImpl>(std::move(source), std::move(compositing));
    overlay.panel->setContentView(overlay.viewController->view());
    return overlay;
}

}  // namespace parlovo
