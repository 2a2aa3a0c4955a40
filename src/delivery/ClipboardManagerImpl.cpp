#include "delivery/ClipboardManagerImpl.h"

#include <cstdio>
#include <thread>

#include "delivery/TextChunker.h"
#include "platform/KeyboardMonitor.h"

namespace parlovo {

namespace {

constexpr std::uint64_t kWaitedModifiers = ModifierFlag::Control | ModifierFlag::Option | ModifierFlag::Command;
constexpr int kModifierWaitRounds = 20;
constexpr std::chrono::milliseconds kModifierWaitStep{10};
constexpr std::chrono::milliseconds kChunkPause{2};
constexpr std::chrono::milliseconds kPasteSettle{80};
constexpr std::uint16_t kKeyCodeV = 9;
constexpr double kTerminalDelayMultiline = 2.0;
constexpr double kTerminalDelay = 0.5;
constexpr double kOtherDelay = 0.3;

const char* boolText(bool b) { return b ? "true" : "false"; }

template <typename... A>
std::string format(const char* fmt, A... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool anyItemHasType(const std::vector<std::vector<std::string>>& items, const std::string& type) {
    for (const auto& types : items)
        for (const auto& t : types)
            if (t == type) return true;
    return false;
}

}  // namespace

const std::set<std::string>& ClipboardManagerImpl::terminalAppIds() {
    // WM_CLASS class names. xterm, urxvt and st are left out on purpose: they have no
    // clipboard paste key by default, so a paste chord would lose the text, while typing
    // reaches them intact.
    static const std::set<std::string> ids = {
        "Gnome-terminal",
        "gnome-terminal-server",  // GNOME Terminal
        "org.gnome.Console",
        "kgx",  // GNOME Console
        "konsole",
        "kitty",
        "Alacritty",
        "org.wezfurlong.wezterm",
        "com.mitchellh.ghostty",
        "foot",
        "Tilix",
        "Terminator",
        "Xfce4-terminal",
        "Lxterminal",
        "dev.warp.Warp",
        "org.gnome.Terminal",  // GNOME Terminal on Wayland (app_id)
        "org.kde.konsole",     // Konsole on Wayland (app_id)
        "footclient",          // foot's client of `foot --server`
    };
    return ids;
}

std::shared_ptr<ClipboardManagerImpl> ClipboardManagerImpl::create(Services services) {
    std::shared_ptr<ClipboardManagerImpl> self(new ClipboardManagerImpl(std::move(services)));
    std::weak_ptr<ClipboardManagerImpl> weak = self;
    self->userPasteObserver_ = self->s_.notifications.observe(kUserPasteNotification, [weak] {
        if (auto me = weak.lock()) me->restoreForUserPaste();
    });
    return self;
}

ClipboardManagerImpl::ClipboardManagerImpl(Services services) : s_(std::move(services)) {}

void ClipboardManagerImpl::log(const std::string& message, SystemLog::Level level) const {
    if (s_.systemLog) s_.systemLog->log("com.parlovo.app", "clipboard", message, level);
}

void ClipboardManagerImpl::sleepFor(std::chrono::microseconds d) const {
    if (s_.sleep)
        s_.sleep(d);
    else
        std::this_thread::sleep_for(d);
}

void ClipboardManagerImpl::storeTranscript(const std::string& text) {
    std::scoped_lock lock(transcriptMutex_);
    storedTranscript_ = text;
}

std::optional<std::string> ClipboardManagerImpl::storedTranscript() const {
    std::scoped_lock lock(transcriptMutex_);
    return storedTranscript_;
}

void ClipboardManagerImpl::pasteStoredTranscript() {
    auto text = storedTranscript();
    if (text && !text->empty()) pasteText(*text);
}

ClipboardManagerImpl::Route ClipboardManagerImpl::chooseRoute(const std::string& text) const {
    Route r;
    auto front = s_.workspace.frontmostApplication();
    r.terminal = front && !front->bundleId.empty() && terminalAppIds().count(front->bundleId) > 0;
    const bool forcedSetting = s_.defaults.getBool(kForceClipboardPasteKey).value_or(false);
    const bool secure = s_.workspace.isSecureInputActive();
    if (forcedSetting || secure) {
        r.forced = true;
    } else {
        const std::size_t n = utf8ToUtf16(text).size();
        if (!r.terminal && n <= kMaxTypedUnits) return r;  // typing
        r.forced = n > kMaxTypedUnits;
    }
    r.kind = Route::Kind::Clipboard;
    if (r.terminal)
        r.restoreDelaySeconds = text.find('\n') != std::string::npos ? kTerminalDelayMultiline : kTerminalDelay;
    else
        r.restoreDelaySeconds = kOtherDelay;
    return r;
}

void ClipboardManagerImpl::pasteText(const std::string& text) { deliver(text, chooseRoute(text)); }

void ClipboardManagerImpl::pasteTextThroughClipboard(const std::string& text) {
    Route r = chooseRoute(text);
    if (r.kind == Route::Kind::Typing) {
        r.kind = Route::Kind::Clipboard;
        r.forced = true;
        r.restoreDelaySeconds = kOtherDelay;
    }
    deliver(text, r);
}

void ClipboardManagerImpl::deliver(const std::string& text, const Route& route) {
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    if (route.kind == Route::Kind::Typing) {
        log(format("Paste route: typed injection (%d UTF-16 units), clipboard untouched",
                   static_cast<int>(utf8ToUtf16(text).size())));
        s_.deliveryQueue.async([weak, text] {
            if (auto me = weak.lock()) me->injectText(text);
        });
        return;
    }
    log(format("Paste route: clipboard (terminal:%s forced:%s), restore in %.1fs", boolText(route.terminal),
               boolText(route.forced), route.restoreDelaySeconds));
    s_.deliveryQueue.async([weak, text, delay = route.restoreDelaySeconds, terminal = route.terminal] {
        if (auto me = weak.lock()) me->clipboardPasteJob(text, delay, terminal);
    });
}

void ClipboardManagerImpl::waitForModifiersUp() {
    for (int i = 0; i < kModifierWaitRounds; ++i) {
        if ((s_.synth.currentModifierFlags() & kWaitedModifiers) == 0) return;
        sleepFor(kModifierWaitStep);
    }
}

void ClipboardManagerImpl::injectText(const std::string& text) {
    waitForModifiersUp();
    const std::u16string units = utf8ToUtf16(text);
    bool reported = false;
    for (const auto& chunk : chunkUtf16(units, kChunkUnits)) {
        Status st = s_.synth.typeText(chunk);
        if (!st.ok() && !reported) {
            // One line per delivery: a back-end that cannot type fails every chunk alike.
            log("Typing failed: " + st.error());
            reported = true;
        }
        sleepFor(kChunkPause);
    }
    log(format("Injection complete (%d UTF-16 units)", static_cast<int>(units.size())));
    if (s_.synth.hasTemporaryBindings()) {
        // Undoing the bindings now could change a key before the application has looked
        // it up; every later typing job moves this further out.
        pendingFinishTyping_.cancel();
        std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
        pendingFinishTyping_ = s_.deliveryQueue.asyncAfter(kFinishTypingDelaySeconds, [weak] {
            if (auto me = weak.lock()) me->finishTypingNow();
        });
    }
    runSettledCallbacks();
}

void ClipboardManagerImpl::finishTypingNow() {
    pendingFinishTyping_ = {};
    s_.synth.finishTyping();
    runSettledCallbacks();
}

void ClipboardManagerImpl::clipboardPasteJob(const std::string& text, double restoreDelaySeconds, bool terminal) {
    if (pendingWriteChangeCount_ || pendingRestore_.isValid()) {
        pendingRestore_.cancel();
        pendingRestore_ = {};
        pendingWriteChangeCount_.reset();
    }

    if (anyItemHasType(s_.clipboard.itemTypes(), kTranscriptMarker)) {
        log("Clipboard still holds our transcript; keeping prior snapshot");
    } else {
        auto items = s_.clipboard.items();
        // X11 has no "empty item list": an unowned clipboard is the absent snapshot.
        if (items.empty())
            savedSnapshot_.reset();
        else
            savedSnapshot_ = std::move(items);
        log(format("Snapshotted user clipboard (%d items)",
                   savedSnapshot_ ? static_cast<int>(savedSnapshot_->size()) : 0));
    }

    ClipboardItem ours;
    ours.representations.emplace_back(kPlainTextType, std::vector<std::uint8_t>(text.begin(), text.end()));
    ours.representations.emplace_back(kTranscriptMarker, std::vector<std::uint8_t>{});
    const std::string concealed = kConcealedValue;
    ours.representations.emplace_back(kConcealedType, std::vector<std::uint8_t>(concealed.begin(), concealed.end()));
    s_.clipboard.clear();
    s_.clipboard.write({ours});
    const std::int64_t changeCount = s_.clipboard.changeCount();

    waitForModifiersUp();
    sleepFor(kPasteSettle);

    // Terminals take Ctrl+Shift+V, everything else Ctrl+V.
    const std::uint64_t flags = ModifierFlag::Control | (terminal ? ModifierFlag::Shift : 0);
    Status st = s_.synth.pressChord(kKeyCodeV, flags);
    if (!st.ok()) log("Paste keystroke failed: " + st.error());

    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    pendingWriteChangeCount_ = changeCount;
    pendingRestore_ = s_.deliveryQueue.asyncAfter(restoreDelaySeconds, [weak] {
        if (auto me = weak.lock()) me->restoreNowIfPending();
    });
}

void ClipboardManagerImpl::restoreForUserPaste() {
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    s_.deliveryQueue.async([weak] {
        if (auto me = weak.lock()) me->restoreNowIfPending();
    });
}

void ClipboardManagerImpl::restoreNowIfPending() {
    if (!pendingWriteChangeCount_) return;
    const std::int64_t expected = *pendingWriteChangeCount_;
    pendingRestore_.cancel();
    pendingRestore_ = {};
    pendingWriteChangeCount_.reset();

    const bool ours = anyItemHasType(s_.clipboard.itemTypes(), kTranscriptMarker);
    if (!ours && s_.clipboard.changeCount() != expected) {
        savedSnapshot_.reset();
        log("Restore skipped: external clipboard write detected");
        runSettledCallbacks();
        return;
    }
    s_.clipboard.clear();
    if (savedSnapshot_ && !savedSnapshot_->empty()) {
        s_.clipboard.write(*savedSnapshot_);
        log(format("Restored user clipboard (%d items)", static_cast<int>(savedSnapshot_->size())));
    } else {
        log("Cleared clipboard on restore (nothing was saved)");
    }
    savedSnapshot_.reset();
    runSettledCallbacks();
}

void ClipboardManagerImpl::notifyWhenSettled(std::function<void()> done) {
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    s_.deliveryQueue.async([weak, done = std::move(done)] {
        auto me = weak.lock();
        if (!me) return;
        me->settledCallbacks_.push_back(done);
        me->runSettledCallbacks();
    });
}

void ClipboardManagerImpl::runSettledCallbacks() {
    if (pendingWriteChangeCount_ || pendingFinishTyping_.isValid()) return;  // called again when those run
    auto callbacks = std::move(settledCallbacks_);
    settledCallbacks_.clear();
    for (auto& fn : callbacks) fn();
}

void ClipboardManagerImpl::checkAccessibility() {
    const bool trusted = s_.workspace.isAccessibilityTrusted();
    log(std::string("AXIsProcessTrusted: ") + boolText(trusted));
    if (!trusted)
        log("Synthetic keystrokes require an X11 session with the XTEST extension — "
            "start Parlovo in an X11 session (or with access to XWayland).",
            SystemLog::Level::error);
    const int access = trusted ? 0 : 1;
    log(format("IOHIDCheckAccess (Input Monitoring): %d", access));
    if (access != 0)
        log("Global key monitoring and the paste keystroke need the X11 display — "
            "start Parlovo in an X11 session.",
            SystemLog::Level::error);
}

}  // namespace parlovo
