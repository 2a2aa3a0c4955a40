#pragma once
// The overlay ready to use: the panel with the controller's view as its content, hidden.
// Create on the GUI thread after the QApplication; both live for the whole process.
#include <memory>

#include "ui/overlay/OverlayPanelImpl.h"
#include "ui/overlay/OverlayViewControllerImpl.h"

namespace parlovo {

struct OverlayWindow {
    std::shared_ptr<OverlayViewControllerImpl> viewController;
    std::shared_ptr<OverlayPanelImpl> panel;

    static OverlayWindow create(OverlayPanelImpl::DesktopSource source = {},
                                OverlayPanelImpl::CompositingSource compositing = {});
};

}  // namespace parlovo
