#pragma once
// Clipboard on QClipboard (the CLIPBOARD selection on X11, or the PRIMARY one: the text a
// middle click or Shift+Insert pastes in terminals). Create it on the GUI thread
// after the QGuiApplication. Calls from other threads run on the GUI thread and block until
// done, so the GUI thread must never wait for the caller. Reading another application's
// clipboard blocks for as long as that application takes to answer.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/Clipboard.h"
#include "platform/ClipboardReadObserver.h"

class QObject;

namespace parlovo {

class QtClipboard : public Clipboard {
public:
    enum class Selection { Clipboard, Primary };
    explicit QtClipboard(Selection selection = Selection::Clipboard);
    ~QtClipboard() override;

    std::int64_t changeCount() const override { return changeCount_.load(); }
    // Types whose bytes could not be read (or were empty) are left out.
    std::vector<ClipboardItem> items() const override;
    std::vector<std::vector<std::string>> itemTypes() const override;
    std::int64_t write(const std::vector<ClipboardItem>& items) override;
    std::int64_t clear() override;

    // Whether this process owns the clipboard now.
    bool ownsClipboard() const override;
    // A read is Qt asking our content for another application's selection request (X11,
    // also the requests XWayland forwards from Wayland windows). Qt hands the bytes over
    // in the same turn of the GUI thread, in pieces only above the X server's maximum
    // request size (megabytes), so the request is as good as its completion.
    void setOnContentRead(std::function<void(const std::string& type)> onRead) override {
        readObserver_->set(std::move(onRead));
    }
    // Called on the GUI thread whenever the clipboard changes (owner or content).
    void setOnChange(std::function<void()> fn);

    // Targets of the selection protocol, never saved or restored.
    static bool isProtocolType(const std::string& type);
    // The item's types in the order they are offered: all of them, with
    // "text/plain;charset=utf-8" moved after "text/plain" when it came first. Qt offers
    // "text/plain" as the X11 targets text/plain, UTF8_STRING, STRING and TEXT (the last
    // two as Latin-1); GNOME's bridge offers an X11 owner's targets to Wayland windows in
    // reverse order, and Chromium reads the first text type it is offered: TEXT, unless
    // text/plain;charset=utf-8 comes after it.
    static std::vector<std::pair<std::string, std::vector<std::uint8_t>>> offerOrder(const ClipboardItem& item);

private:
    void onGuiThread(const std::function<void()>& fn) const;
    int mode() const;
    Selection selection_;
    QObject* context_;
    std::atomic<std::int64_t> changeCount_{0};
    std::function<void()> onChange_;
    std::shared_ptr<ClipboardReadObserver> readObserver_ = std::make_shared<ClipboardReadObserver>();
    // Set on the GUI thread while this process reads its own content; shared with the
    // content we wrote, which the QClipboard may keep after we are gone.
    std::shared_ptr<bool> readingOwn_ = std::make_shared<bool>(false);
};

}  // namespace parlovo
