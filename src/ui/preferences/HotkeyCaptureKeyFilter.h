#pragma once
// While a hotkey capture runs and its window is the active one, takes every key event of
// the application (an event filter on the application object), so that nothing types into
// a field or triggers a shortcut, and hands the physical keys to the capture. Keys typed
// into other windows of the application meanwhile are left alone. Does nothing while no
// capture runs. GUI thread only.
#include <QObject>
#include <QWidget>
#include <functional>

#include "preferences/CaptureKeyTranslator.h"
#include "preferences/HotkeyCapture.h"

namespace parlovo {

class HotkeyCaptureKeyFilter : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application; removed when destroyed. `capture` outlives it;
    // `window` answers the capture's window (null while there is none).
    HotkeyCaptureKeyFilter(HotkeyCapture& capture, std::function<QWidget*()> window, QObject* parent = nullptr);
    ~HotkeyCaptureKeyFilter() override;

    // Forgets the keys seen down; called when a capture starts.
    void reset() { translator_.reset(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HotkeyCapture& capture_;
    std::function<QWidget*()> window_;
    CaptureKeyTranslator translator_;
};

}  // namespace parlovo
