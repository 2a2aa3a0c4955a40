#include "delivery/ClipboardManagerImpl.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "delivery/TextChunker.h"
#include "delivery/TextCleaner.h"
#include "platform/KeyboardMonitor.h"

namespace parlovo {

namespace {

// A user still holding the gesture's keys lets go within a second; after that the held
// modifiers are released for them.
constexpr int kModifierWaitRounds = 100;
constexpr std::chrono::milliseconds kModifierWaitStep{10};
// A target reads the clipboard only when it handles the paste keystroke: at quit, a
// restore waits at least this long after the keystroke.
constexpr std::chrono::milliseconds kQuitRestoreGrace{300};
constexpr std::chrono::milliseconds kChunkPause{2};
constexpr std::chrono::milliseconds kPasteSettle{80};
constexpr std::uint16_t kKeyCodeV = 9;
constexpr std::uint16_t kKeyCodeInsert = 0x72;  // Help on a Mac keyboard, Insert on a PC one
// How long a window is given to read the clipboard after Shift+Insert before Ctrl+V is
// tried instead, and after Ctrl+V before the paste counts as having reached no window.
// Measured on GNOME's headless mutter (bench/delivery/gnome_paste_read_bench.sh): GTK 3,
// GTK 4, Qt, Chromium, foot and VTE read 3-12 ms after the portal call starts, on a chord
// that is theirs. The second wait only delays telling the user that the text went
// nowhere, so it is the longer one; a window slower still gets the transcript (the
// restore waits for its read).
constexpr int kPasteReadWaitRounds = 40;
constexpr int kLastChordReadWaitRounds = 50;
constexpr std::chrono::milliseconds kPasteReadWaitStep{20};

const char* boolText(bool b) { return b ? "true" : "false"; }

template <typename... A>
std::string format(const char* fmt, A... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "+") + n;
    return out;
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
        "org.kde.yakuake",     // Yakuake (app_id)
        "yakuake",
        "footclient",  // foot's client of `foot --server`
    };
    return ids;
}

const std::set<std::string>& ClipboardManagerImpl::chromiumFamilyAppIds() {
    // Wayland app_id and X11 WM_CLASS class. Measured: Debian's chromium on sway (app_id
    // "chromium") types U+1F389 as U+F389 and U+1D11E as U+D11E. The others are the same
    // browser under other names, and Electron applications, which share its input code.
    static const std::set<std::string> ids = {
        "chromium",
        "Chromium",
        "chromium-browser",
        "Chromium-browser",
        "google-chrome",
        "Google-chrome",
        "brave-browser",
        "Brave-browser",
        "microsoft-edge",
        "Microsoft-edge",
        "vivaldi-stable",
        "Vivaldi-stable",
        // Electron
        "code",
        "Code",
        "code-oss",
        "Code - OSS",
        "codium",
        "VSCodium",
        "Slack",
        "discord",
        "Signal",
        "obsidian",
        "Element",
        "teams-for-linux",
        "Mattermost",
    };
    return ids;
}

const std::set<std::string>& ClipboardManagerImpl::typedOnlyAppIds() {
    // Terminals with no clipboard paste key by default: only typing reaches them. Their own
    // "secure keyboard" grabs the keyboard for themselves, so typed keys still reach them.
    static const std::set<std::string> ids = {"XTerm", "UXTerm", "URxvt", "St", "st-256color"};
    return ids;
}

std::shared_ptr<ClipboardManagerImpl> ClipboardManagerImpl::create(Services services) {
    std::shared_ptr<ClipboardManagerImpl> self(new ClipboardManagerImpl(std::move(services)));
    std::weak_ptr<ClipboardManagerImpl> weak = self;
    self->userPasteObserver_ = self->s_.notifications.observe(kUserPasteNotification, [weak] {
        if (auto me = weak.lock()) me->restoreForUserPaste();
    });
    self->s_.clipboard.setOnContentRead(readObserver(weak));
    return self;
}

std::function<void(const std::string&)> ClipboardManagerImpl::readObserver(std::weak_ptr<ClipboardManagerImpl> weak) {
    // Called on the clipboard's thread: the time is taken there, the rest is queue work.
    return [weak](const std::string& type) {
        const auto at = std::chrono::steady_clock::now();
        auto me = weak.lock();
        if (!me) return;
        ++me->reads_;
        me->s_.deliveryQueue.async([weak, type, at] {
            if (auto me = weak.lock()) me->contentRead(type, at);
        });
    };
}

ClipboardManagerImpl::ClipboardManagerImpl(Services services) : s_(std::move(services)) {}

ClipboardManagerImpl::~ClipboardManagerImpl() {
    s_.clipboard.setOnContentRead({});
    if (primary_) primary_->setOnContentRead({});
}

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

void ClipboardManagerImpl::pasteStoredTranscript(DeliveryDone done) {
    PARLOVO_CHECK_THREAD(mainThread_);
    auto text = storedTranscript();
    if (text && !text->empty()) pasteText(*text, std::move(done));
}

ClipboardManagerImpl::Route ClipboardManagerImpl::chooseRoute(const std::string& text) const {
    return chooseRoute(text, s_.workspace.frontmostApplication());
}

ClipboardManagerImpl::Route ClipboardManagerImpl::chooseRoute(const std::string& text,
                                                              const std::optional<AppIdentity>& front) const {
    Route r;
    r.terminal = front && !front->bundleId.empty() && terminalAppIds().count(front->bundleId) > 0;
    r.mayPaste = front && !front->bundleId.empty() && !r.terminal && !typedOnlyAppIds().count(front->bundleId);
    const bool typeOnly = front && typedOnlyAppIds().count(front->bundleId) > 0;
    const bool forcedSetting = s_.defaults.getBool(kForceClipboardPasteKey).value_or(false);
    const bool secure = s_.workspace.isSecureInputActive();
    r.windowTakesNoTyping = !s_.synth.canTypeIntoFocusedWindow();
    if (typeOnly) {
        // Typing, also where the clipboard would have been chosen (then said in the log).
        r.typeOnly = forcedSetting || secure || utf8ToUtf16(text).size() > kMaxTypedUnits;
        return r;
    }
    if (forcedSetting || secure) {
        r.forced = true;
    } else if (r.windowTakesNoTyping) {
        r.forced = false;
    } else {
        const std::u16string units = utf8ToUtf16(text);
        const std::size_t n = units.size();
        r.untypeable = !s_.synth.canType(units);
        r.astralIntoChromium =
            !r.terminal && n <= kMaxTypedUnits && front && chromiumFamilyAppIds().count(front->bundleId) > 0 &&
            std::any_of(units.begin(), units.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; });
        if (!r.terminal && n <= kMaxTypedUnits && !r.untypeable && !r.astralIntoChromium) return r;  // typing
        r.forced = n > kMaxTypedUnits;
    }
    r.kind = Route::Kind::Clipboard;
    r.restoreDelaySeconds = kRestoreCeilingSeconds;
    return r;
}

void ClipboardManagerImpl::pasteText(const std::string& text, DeliveryDone done) {
    PARLOVO_CHECK_THREAD(mainThread_);
    // Control characters would act in the target instead of appearing; the stored
    // transcript and the history keep the text as the service sent it.
    const std::string cleaned = TextCleaner::clean(text);
    deliver(cleaned, chooseRoute(cleaned), std::move(done));
}

void ClipboardManagerImpl::pasteTextInto(const std::string& text, const AppIdentity& target, DeliveryDone done) {
    PARLOVO_CHECK_THREAD(mainThread_);
    const std::string cleaned = TextCleaner::clean(text);
    // The route of the window it is meant for: it is typed only while that one is focused.
    const Route route = chooseRoute(cleaned, target);
    queueDelivery(std::move(done), [cleaned, route, target](ClipboardManagerImpl& me) {
        // Checked here, right before typing: the focus may have moved since it was queued.
        const auto front = me.s_.workspace.frontmostApplication();
        if (!front || !isSameWindow(*front, target)) {
            me.log("Live delivery waits: " + target.bundleId + " is not focused");
            return DeliveryResult::notFocused(target.bundleId + " is not focused");
        }
        me.logRoute(cleaned, route);
        return me.runRoute(cleaned, route);
    });
}

void ClipboardManagerImpl::pasteTextOnlyInto(const std::string& text, const AppIdentity& target, DeliveryDone done) {
    PARLOVO_CHECK_THREAD(mainThread_);
    const std::string cleaned = TextCleaner::clean(text);
    // Where the focus can be known the text goes only into the target: its route. Where it
    // cannot, the route is today's, of a window nobody knows.
    const auto front = s_.workspace.frontmostApplication();
    const Route route = front ? chooseRoute(cleaned, target) : chooseRoute(cleaned, front);
    queueDelivery(std::move(done), [cleaned, route, target](ClipboardManagerImpl& me) {
        if (auto elsewhere = me.focusedElsewhere(target)) return *elsewhere;
        me.logRoute(cleaned, route);
        // Typing takes time: should the focus move meanwhile, the rest is not typed there.
        me.typingTarget_ = target;
        const DeliveryResult result = me.runRoute(cleaned, route);
        me.typingTarget_.reset();
        return result;
    });
}

namespace {

// A window as the log may name it: by its application id. Its name is its title on Wayland
// (and on X11 without WM_CLASS), which may be a document's or a message's.
std::string windowForLog(const AppIdentity& w) {
    return w.bundleId.empty() ? std::string("a window with no application id") : w.bundleId;
}

}  // namespace

std::optional<DeliveryResult> ClipboardManagerImpl::focusedElsewhere(const AppIdentity& target) {
    const auto step = std::chrono::milliseconds(20);
    const int rounds = static_cast<int>(kTargetFocusWaitSeconds / step);
    auto front = s_.workspace.frontmostApplication();
    for (int i = 0; i < rounds && front && !isSameWindow(*front, target); ++i) {
        sleepFor(step);
        front = s_.workspace.frontmostApplication();
    }
    if (!front || isSameWindow(*front, target)) return std::nullopt;
    const std::string why = windowForLog(*front) + " has the focus, not " + windowForLog(target) +
                            (front->bundleId == target.bundleId ? " (another of its windows)" : "");
    log("Not delivered: " + why, SystemLog::Level::error);
    return DeliveryResult::notFocused(why);
}

void ClipboardManagerImpl::pasteTextThroughClipboard(const std::string& raw, DeliveryDone done) {
    const std::string text = TextCleaner::clean(raw);
    Route r = chooseRoute(text);
    const auto front = s_.workspace.frontmostApplication();
    if (r.kind == Route::Kind::Typing && front && typedOnlyAppIds().count(front->bundleId) > 0) {
        r.typeOnly = true;
    } else if (r.kind == Route::Kind::Typing) {
        r.kind = Route::Kind::Clipboard;
        r.forced = true;
        r.restoreDelaySeconds = kRestoreCeilingSeconds;
    }
    deliver(text, r, std::move(done));
}

void ClipboardManagerImpl::deliver(const std::string& text, const Route& route, DeliveryDone done) {
    if (!quitting_) logRoute(text, route);
    queueDelivery(std::move(done), [text, route](ClipboardManagerImpl& me) { return me.runRoute(text, route); });
}

void ClipboardManagerImpl::queueDelivery(DeliveryDone done, std::function<DeliveryResult(ClipboardManagerImpl&)> job) {
    if (quitting_) {
        log("Delivery dropped: quitting");
        if (done) done(DeliveryResult::notDelivered("the program is quitting"));
        return;
    }
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    s_.deliveryQueue.async([weak, job = std::move(job), done = std::move(done)] {
        // A manager gone before its turn delivered nothing.
        auto me = weak.lock();
        const DeliveryResult result = me ? job(*me) : DeliveryResult::notDelivered("delivery stopped");
        if (done) done(result);
    });
}

void ClipboardManagerImpl::logRoute(const std::string& text, const Route& route) const {
    if (route.kind == Route::Kind::Typing) {
        log(format("Paste route: typed injection (%d UTF-16 units), clipboard untouched",
                   static_cast<int>(utf8ToUtf16(text).size())));
        if (route.typeOnly) log("Typing: the terminal pastes no clipboard by key");
        return;
    }
    if (route.windowTakesNoTyping)
        log("Focused window takes no typing (a native Wayland window): pasting with Shift+Insert, "
            "with Ctrl+V when that reads nothing");
    log(format("Paste route: clipboard (terminal:%s forced:%s%s), restore once read (at most %.1fs)",
               boolText(route.terminal), boolText(route.forced), route.untypeable ? " untypeable:true" : "",
               route.restoreDelaySeconds.count()));
    if (route.astralIntoChromium) log("Clipboard: this window loses typed characters beyond U+FFFF");
}

DeliveryResult ClipboardManagerImpl::runRoute(const std::string& text, const Route& route) {
    if (auto no = unreachable()) return *no;
    if (route.kind == Route::Kind::Typing) return injectText(text, route.mayPaste);
    return clipboardPasteJob(text, route.restoreDelaySeconds, route.terminal, route.windowTakesNoTyping);
}

std::optional<DeliveryResult> ClipboardManagerImpl::unreachable() {
    const Status reach = s_.synth.canReach(s_.workspace.frontmostApplication());
    if (reach) return std::nullopt;
    log("Not delivered: " + reach.error(), SystemLog::Level::error);
    runSettledCallbacks();
    return DeliveryResult::notDelivered(reach.error());
}

bool ClipboardManagerImpl::ensureNoModifiersHeld() {
    // A modifier held while we type combines with our keys: Shift turns "1+2" into "!+@",
    // Ctrl turns letters into shortcuts (Ctrl+D ends a terminal, Ctrl+W closes a tab).
    auto held = s_.synth.heldModifiers();
    for (int i = 0; i < kModifierWaitRounds && !held.empty(); ++i) {
        sleepFor(kModifierWaitStep);
        held = s_.synth.heldModifiers();
    }
    if (held.empty()) return true;
    s_.synth.releaseHeldModifiers();
    log("Released held modifiers: " + joined(held));
    const auto still = s_.synth.heldModifiers();
    if (still.empty()) return true;
    log("Modifiers still held: " + joined(still));
    return false;
}

DeliveryResult ClipboardManagerImpl::injectText(const std::string& text, bool mayPaste) {
    const std::u16string units = utf8ToUtf16(text);
    if (mayPaste && !s_.synth.typesWithoutWaiting(units)) {
        // Characters outside the keyboard map beyond the free key slots would have to wait
        // for the target between bindings; the clipboard takes them at once.
        log("Paste route: clipboard instead of typing (more characters outside the keyboard map than free key slots)");
        return clipboardPasteJob(text, kRestoreCeilingSeconds, false, false);
    }
    s_.synth.prepareTyping(units);
    std::optional<std::string> failure;
    std::optional<std::string> focusMoved;
    std::size_t sent = 0;
    for (const auto& chunk : chunkUtf16(units, kChunkUnits)) {
        if (sent > 0 && typingTarget_) {
            const auto front = s_.workspace.frontmostApplication();
            if (front && !isSameWindow(*front, *typingTarget_)) {
                focusMoved = windowForLog(*front) + " took the focus";
                break;
            }
        }
        if (!ensureNoModifiersHeld()) break;
        Status st = s_.synth.typeText(chunk);
        if (!st.ok() && !failure) {
            // One line per delivery: a back-end that cannot type fails every chunk alike.
            log("Typing failed: " + st.error());
            failure = "typing failed: " + st.error();
        }
        sent += chunk.size();
        sleepFor(kChunkPause);
    }
    DeliveryResult result = DeliveryResult::delivered();
    if (sent == units.size()) {
        log(format("Injection complete (%d UTF-16 units)", static_cast<int>(units.size())));
        if (failure) result = DeliveryResult::notDelivered(*failure);
    } else if (focusMoved) {
        log(format("Typing stopped after %d of %d UTF-16 units: ", static_cast<int>(sent),
                   static_cast<int>(units.size())) +
            *focusMoved);
        result = DeliveryResult::notDelivered(*focusMoved + " while the text was typed");
    } else {
        log(format("Typing stopped after %d of %d UTF-16 units: a modifier could not be released",
                   static_cast<int>(sent), static_cast<int>(units.size())));
        result = DeliveryResult::notDelivered("a held modifier could not be released");
    }
    if (s_.synth.hasTemporaryBindings()) {
        // Undoing the bindings now could change a key before the application has looked
        // it up; every later typing job moves this further out.
        pendingFinishTyping_.cancel();
        std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
        pendingFinishTyping_ = s_.deliveryQueue.asyncAfter(Seconds(s_.synth.timeUntilBindingsUndoable()), [weak] {
            if (auto me = weak.lock()) me->finishTypingNow();
        });
    }
    runSettledCallbacks();
    return result;
}

void ClipboardManagerImpl::finishTypingNow() {
    pendingFinishTyping_ = {};
    s_.synth.finishTyping();
    runSettledCallbacks();
}

DeliveryResult ClipboardManagerImpl::clipboardPasteJob(const std::string& text, Seconds restoreDelay, bool terminal,
                                                       bool windowTakesNoTyping) {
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
    ours.representations.emplace_back(kUtf8TextType, std::vector<std::uint8_t>(text.begin(), text.end()));
    ours.representations.emplace_back(kPlainTextType, std::vector<std::uint8_t>(text.begin(), text.end()));
    ours.representations.emplace_back(kTranscriptMarker, std::vector<std::uint8_t>{});
    const std::string concealed = kConcealedValue;
    ours.representations.emplace_back(kConcealedType, std::vector<std::uint8_t>(concealed.begin(), concealed.end()));
    // No clear before: that would leave a moment with no owner, when a clipboard manager
    // may put back an older entry.
    s_.clipboard.write({ours});
    if (!s_.clipboard.ownsClipboard() || !anyItemHasType(s_.clipboard.itemTypes(), kTranscriptMarker)) {
        // The paste keystroke would paste whatever the clipboard holds instead (into a
        // terminal, that can run a command).
        savedSnapshot_.reset();
        if (windowTakesNoTyping) {
            log("Clipboard write did not take hold; nothing can reach the focused window");
            return DeliveryResult::notDelivered("the clipboard could not be set");
        }
        log("Clipboard write did not take hold; typing instead");
        return injectText(text, false);
    }
    const std::int64_t changeCount = s_.clipboard.changeCount();
    if (windowTakesNoTyping && primary_) {
        // Terminals paste the primary selection on Shift+Insert.
        if (!primaryWritten_ || !anyItemHasType(primary_->itemTypes(), kTranscriptMarker)) {
            auto items = primary_->items();
            if (items.empty())
                savedPrimary_.reset();
            else
                savedPrimary_ = std::move(items);
        }
        primary_->write({ours});
        primaryWritten_ = true;
    }

    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    pendingWriteChangeCount_ = changeCount;
    if (!ensureNoModifiersHeld()) {
        log("Paste keystroke not sent");
        restoreNowIfPending();
        return DeliveryResult::notDelivered("a held modifier could not be released");
    }
    sleepFor(kPasteSettle);

    // Terminals take Ctrl+Shift+V, everything else Ctrl+V.
    const std::uint64_t flags = ModifierFlag::Control | (terminal ? ModifierFlag::Shift : 0);
    lastChord_ = std::chrono::steady_clock::now();  // a read from here on is the target's
    targetHasRead_ = false;
    bool read = true;  // a window whose application is known pastes on its chord
    Status st = success();
    if (windowTakesNoTyping) {
        const Result<bool> pasted = pasteIntoUnknownWindow();
        if (pasted)
            read = pasted.value();
        else
            st = Status::failure(pasted.error());
    } else {
        st = s_.synth.pressChord(kKeyCodeV, flags);
    }
    if (!st.ok()) {
        // Nothing will read our item: the user's clipboard comes back now, and the text
        // stays stored for paste-again.
        log("Paste keystroke failed: " + st.error());
        restoreNowIfPending();
        return DeliveryResult::notDelivered("paste keystroke failed: " + st.error());
    }

    // Also when nothing read it yet: a window slower than our wait still gets our text, not
    // the user's, and the user's clipboard comes back after its read.
    pendingRestore_ = s_.deliveryQueue.asyncAfter(restoreDelay, [weak] {
        if (auto me = weak.lock()) me->restoreNowIfPending();
    });
    if (!read) return DeliveryResult::notDelivered("no window read the clipboard after Shift+Insert and Ctrl+V");
    return DeliveryResult::delivered();
}

void ClipboardManagerImpl::contentRead(const std::string& type, std::chrono::steady_clock::time_point at) {
    // Before the keystroke only a clipboard manager or history tool reads; after the
    // restore the user's content is being read.
    if (!pendingWriteChangeCount_ || at < lastChord_) return;
    // Only the first read sets the time: a poller reading again and again (a clipboard
    // tool, a test) must not put the restore off for ever.
    if (targetHasRead_) return;
    targetHasRead_ = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - lastChord_).count();
    log(format("Clipboard read (%s) %d ms after the paste keystroke", type.c_str(), static_cast<int>(ms)),
        SystemLog::Level::debug);
    pendingRestore_.cancel();
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    pendingRestore_ = s_.deliveryQueue.asyncAfter(kRestoreAfterReadSeconds, [weak] {
        if (auto me = weak.lock()) me->restoreNowIfPending();
    });
}

Result<bool> ClipboardManagerImpl::pasteIntoUnknownWindow() {
    // No chord pastes everywhere: Shift+Insert pastes in GTK 3 and 4, Qt, Chromium and (the
    // primary selection) in terminals, not in every application; Ctrl+V follows. Whether the
    // window read our text tells which one it was, and whether there was one at all (no
    // window, or none with a text field, reads nothing).
    const std::int64_t before = reads_;
    const auto readWithin = [&](const char* chord, int rounds) {
        const auto sent = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            sleepFor(kPasteReadWaitStep);
            if (reads_ > before) {
                log(format("%s read the clipboard", chord));
                log(format("Clipboard read %d ms after %s",
                           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - sent)
                                                .count()),
                           chord),
                    SystemLog::Level::debug);
                return true;
            }
        }
        return false;
    };
    Status st = s_.synth.pressChord(kKeyCodeInsert, ModifierFlag::Shift);
    if (!st.ok()) return Error{st.error()};
    if (readWithin("Shift+Insert", kPasteReadWaitRounds)) return true;
    log("Nothing read the clipboard after Shift+Insert; pressing Ctrl+V");
    st = s_.synth.pressChord(kKeyCodeV, ModifierFlag::Control);
    if (!st.ok()) return Error{st.error()};
    if (readWithin("Ctrl+V", kLastChordReadWaitRounds)) return true;
    log("Nothing read the clipboard after Ctrl+V either: no window took the paste", SystemLog::Level::error);
    return false;
}

void ClipboardManagerImpl::restorePrimary() {
    if (!primaryWritten_ || !primary_) return;
    primaryWritten_ = false;
    // Someone selected other text since: theirs stays.
    if (anyItemHasType(primary_->itemTypes(), kTranscriptMarker)) {
        if (savedPrimary_ && !savedPrimary_->empty())
            primary_->write(*savedPrimary_);
        else
            primary_->clear();
    }
    savedPrimary_.reset();
}

void ClipboardManagerImpl::setPrimarySelection(Clipboard* primary) {
    if (primary_) primary_->setOnContentRead({});
    primary_ = primary;
    if (primary_) primary_->setOnContentRead(readObserver(weak_from_this()));
}

void ClipboardManagerImpl::restoreForUserPaste() {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    s_.deliveryQueue.async([weak] {
        if (auto me = weak.lock()) me->restoreNowIfPending();
    });
}

void ClipboardManagerImpl::restoreNowIfPending() {
    if (!pendingWriteChangeCount_) return;
    pendingRestore_.cancel();
    pendingRestore_ = {};
    pendingWriteChangeCount_.reset();

    // Without our marker the clipboard holds something copied since the paste, even if
    // its change went unnoticed: never overwrite it.
    restorePrimary();
    const bool ours = anyItemHasType(s_.clipboard.itemTypes(), kTranscriptMarker);
    if (!ours) {
        savedSnapshot_.reset();
        log("Restore skipped: external clipboard write detected");
        runSettledCallbacks();
        return;
    }
    log(format("Restoring the clipboard %d ms after the paste keystroke",
               static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastChord_)
                       .count())),
        SystemLog::Level::debug);
    if (savedSnapshot_ && !savedSnapshot_->empty()) {
        s_.clipboard.write(*savedSnapshot_);
        log(format("Restored user clipboard (%d items)", static_cast<int>(savedSnapshot_->size())));
    } else {
        s_.clipboard.clear();
        log("Cleared clipboard on restore (nothing was saved)");
    }
    savedSnapshot_.reset();
    runSettledCallbacks();
}

void ClipboardManagerImpl::prepareForQuit(std::function<void()> done) {
    quitting_ = true;
    std::weak_ptr<ClipboardManagerImpl> weak = weak_from_this();
    s_.deliveryQueue.async([weak, done = std::move(done)] {
        if (auto me = weak.lock()) me->prepareForQuitNow();
        if (done) done();
    });
}

void ClipboardManagerImpl::prepareForQuitNow() {
    if (pendingFinishTyping_.isValid()) {
        pendingFinishTyping_.cancel();
        finishTypingNow();
    }
    if (pendingWriteChangeCount_) {
        const auto since = std::chrono::steady_clock::now() - lastChord_;
        if (since < kQuitRestoreGrace)
            sleepFor(std::chrono::duration_cast<std::chrono::microseconds>(kQuitRestoreGrace - since));
        restoreNowIfPending();
    }
    if (!s_.keeper || !s_.clipboard.ownsClipboard()) return;
    const auto items = s_.clipboard.items();
    if (items.empty()) return;
    const auto kept = s_.keeper->keep(items.front());
    if (!kept)
        log("Clipboard not kept after exit: " + kept.error());
    else if (kept.value().outcome == ClipboardKeeper::Outcome::ClipboardDaemon)
        log("Clipboard left to the clipboard manager");
    else
        log(format("Clipboard handed to a background owner (process %d)", kept.value().ownerProcess));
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
    PARLOVO_CHECK_THREAD(mainThread_);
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
