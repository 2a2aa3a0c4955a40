#pragma once
// The floating overlay window. Main thread.
namespace parlovo {

class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;
    // Shows the panel on the screen under the pointer without taking focus.
    virtual void showOnMouseScreen() = 0;
    virtual void hide() = 0;
    // Moves to the screen now under the pointer, if it changed.
    virtual void followMouse() = 0;
};

}  // namespace parlovo
