#pragma once
// Clipboard on QClipboard (the CLIPBOARD selection on X11). Create it on the GUI thread
// after the QGuiApplication. Calls from other threads run on the GUI thread and block until
// done, so the GUI thread must never wait for the caller. Reading another application's
// clipboard blocks for as long as that application takes to answer.
#include <atomic>
#include <functional>

#include "platform/Clipboard.h"

class QObject;

namespace parlovo {

class QtClipboard : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;

    std::int64_t changeCount() const override { return changeCount_.load(); }
    // Types whose bytes could not be read (or were empty) are left out.
    std::vector<ClipboardItem> items() const override;
    std::vector<std::vector<std::string>> itemTypes() const override;
    std::int64_t write(const std::vector<ClipboardItem>& items) override;
    std::int64_t clear() override;

    // Whether this process owns the clipboard now.
    bool ownsClipboard() const override;
    // Called on the GUI thread whenever the clipboard changes (owner or content).
    void setOnChange(std::function<void()> fn);

    // Targets of the selection protocol, never saved or restored.
    static bool isProtocolType(const std::string& type);

private:
    void onGuiThread(const std::function<void()>& fn) const;
    QObject* context_;
    std::atomic<std::int64_t> changeCount_{0};
    std::function<void()> onChange_;
};

}  // namespace parlovo
