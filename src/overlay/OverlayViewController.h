#pragma once
// The overlay's content. Main thread.
#include <string>

#include "overlay/WaterfallView.h"

namespace parlovo {

class OverlayViewController {
public:
    virtual ~OverlayViewController() = default;
    virtual void updateTranscript(const std::string& text) = 0;
    virtual WaterfallView& waterfall() = 0;
};

}  // namespace parlovo
