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
    // Counts every read of a type of what we wrote by another client (protocol targets such
    // as the list of types do not count).
    std::optional<std::int64_t> readsOfOwnContent() const override { return reads_->load(); }
    // Called on the GUI thread whenever the clipboard changes (owner or content).
    void setOnChange(std::function<void()> fn);

    // Targets of the selection protocol, never saved or restored.
    static bool isProtocolType(const std::string& type);

private:
    void onGuiThread(const std::function<void()>& fn) const;
    int mode() const;
    Selection selection_;
    QObject* context_;
    std::shared_ptr<std::atomic<std::int64_t>> reads_ = std::make_shared<std::atomic<std::int64_t>>(0);
    // Set while we read our own content ourselves (GUI thread only).
    std::shared_ptr<bool> readingOurselves_ = std::make_shared<bool>(false);
    std::atomic<std::int64_t> changeCount_{0};
    std::function<void()> onChange_;
};

}  // namespace parlovo
