#include "platform/x11/X11KeyboardSynth.h"

#include "base/Utf8.h"
#include "platform/x11/KeymapTable.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <set>
#include <thread>

// Xlib defines Status as a macro; ours is parlovo::Status.
#undef Status

namespace parlovo {

void X11KeyboardSynth::DisplayCloser::operator()(_XDisplay* d) const {
    if (d) XCloseDisplay(d);
}

namespace {

using Clock = std::chrono::steady_clock;

struct XkbDescDeleter {
    void operator()(XkbDescPtr d) const {
        if (d) XkbFreeKeyboard(d, 0, True);
    }
};
using XkbDescHandle = std::unique_ptr<XkbDescRec, XkbDescDeleter>;

// Modifier keys we may press, in order of preference (left before right).
constexpr KeySym kModifierKeysyms[] = {
    XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R,        XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,          XK_Super_R,
    XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift, XK_ISO_Level5_Shift,
};

// Levels that need Caps Lock or Num Lock are never used: we cannot press those keys
// without toggling the lock.
constexpr unsigned kForbiddenMods = LockMask | Mod2Mask;

// Held modifiers that change what a key types or turn it into a shortcut; the locks are
// accounted for by the key table instead.
constexpr unsigned kHeldMask = 0xFF & ~(LockMask | Mod2Mask);

std::vector<std::string> modifierNames(unsigned mods) {
    // The usual assignment: Mod1 Alt, Mod4 Super, Mod5 AltGr (ISO_Level3_Shift).
    static const char* const kNames[8] = {"Shift", "Lock", "Control", "Alt", "Mod2", "Mod3", "Super", "AltGr"};
    std::vector<std::string> out;
    for (int bit = 0; bit < 8; ++bit)
        if (mods & (1u << bit)) out.push_back(kNames[bit]);
    return out;
}

int wrapGroup(XkbDescPtr xkb, KeyCode kc, int group) {
    int ng = XkbKeyNumGroups(xkb, kc);
    if (ng <= 0 || group < ng) return group;
    unsigned char info = XkbKeyGroupInfo(xkb, kc);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            return ng - 1;
        case XkbRedirectIntoRange: {
            int g = XkbOutOfRangeGroupNumber(info);
            return g >= ng ? 0 : g;
        }
        default:
            return group % ng;
    }
}

bool keyHasNoSymbols(XkbDescPtr xkb, KeyCode kc) {
    int ng = XkbKeyNumGroups(xkb, kc);
    for (int g = 0; g < ng; ++g) {
        const XkbKeyTypeRec* type = XkbKeyKeyType(xkb, kc, g);
        for (int l = 0; l < type->num_levels; ++l)
            if (XkbKeySymEntry(xkb, kc, l, g) != NoSymbol) return false;
    }
    return true;
}

KeySym keysymForChar(char32_t cp) {
    if (cp == U'\r') return XK_Return;
    if (cp == U'\t') return XK_Tab;
    if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    return 0x01000000 | cp;
}

// The characters to type: code points, line feed as carriage return (the Return key),
// other control characters dropped (they would edit or submit rather than insert).
std::vector<char32_t> charsToType(const std::u16string& chunk) {
    std::vector<char32_t> out;
    for (char32_t cp : utf8::codePointsOf(chunk)) {
        if (cp == U'\n')
            cp = U'\r';
        else if (cp == U'\r')
            continue;
        else if ((cp < 0x20 && cp != U'\t') || cp == 0x7F)
            continue;
        out.push_back(cp);
    }
    return out;
}

}  // namespace

X11KeyboardSynth::X11KeyboardSynth(SyntheticKeyLedger& ledger, const char* displayName) : ledger_(ledger) {
    int errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    Display* d = XkbOpenDisplay(displayName, &xkbEventBase_, &errorBase, &major, &minor, &reason);
    if (!d) {
        unavailableReason_ = reason == XkbOD_ConnectionRefused ? "cannot open the X display"
                                                               : "the X server has no usable XKB extension";
        return;
    }
    display_.reset(d);
    int ev = 0, err = 0, tmaj = 0, tmin = 0;
    if (!XTestQueryExtension(d, &ev, &err, &tmaj, &tmin)) {
        unavailableReason_ = "the X server has no XTEST extension";
        display_.reset();
        return;
    }
    XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XSync(d, False);
}

X11KeyboardSynth::~X11KeyboardSynth() {
    std::scoped_lock lock(mutex_);
    if (display_) {
        unbindAllLocked();
        XSync(display_.get(), False);
    }
}

bool X11KeyboardSynth::isAvailable() const { return static_cast<bool>(display_); }

void X11KeyboardSynth::drainEventsLocked() {
    Display* d = display_.get();
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != xkbEventBase_) continue;
        const auto* any = reinterpret_cast<const XkbAnyEvent*>(&ev);
        if (any->xkb_type == XkbNewKeyboardNotify) {
            keymapDirty_ = true;
        } else if (any->xkb_type == XkbMapNotify) {
            const auto* map = reinterpret_cast<const XkbMapNotifyEvent*>(&ev);
            // Our own spare bindings change one key's symbols; anything else is news.
            bool ours = map->changed == XkbKeySymsMask && map->num_key_syms == 1 &&
                        std::any_of(spares_.begin(), spares_.end(),
                                    [&](const Spare& s) { return s.keycode == map->first_key_sym; });
            if (!ours) keymapDirty_ = true;
        }
    }
}

void X11KeyboardSynth::refreshKeymapLocked(XkbStateRec& st) {
    Display* d = display_.get();
    XkbGetState(d, XkbUseCoreKbd, &st);
    // Caps Lock is switched off while we type, so the table is built without it.
    const unsigned locked = st.locked_mods & ~static_cast<unsigned>(LockMask);
    const int group = st.group;
    if (!keymapDirty_ && locked == builtLockedMods_ && group == builtGroup_) return;

    XkbDescHandle xkb(XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!xkb) return;
    XkbDescPtr x = xkb.get();

    std::fill(std::begin(modifierKeys_), std::end(modifierKeys_), KeyCode{0});
    for (KeySym wanted : kModifierKeysyms) {
        for (int kc = x->min_key_code; kc <= x->max_key_code; ++kc) {
            unsigned modmap = x->map->modmap[kc] & ~kForbiddenMods;
            if (!modmap || XkbKeyNumGroups(x, kc) == 0 || XkbKeySymEntry(x, kc, 0, 0) != wanted) continue;
            for (int bit = 0; bit < 8; ++bit)
                if ((modmap & (1u << bit)) && !modifierKeys_[bit]) modifierKeys_[bit] = static_cast<KeyCode>(kc);
        }
    }
    unsigned pressable = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (modifierKeys_[bit]) pressable |= 1u << bit;

    std::vector<Spare> spares;
    std::vector<KeymapTable::Key> keys;
    for (int kc = x->min_key_code; kc <= x->max_key_code; ++kc) {
        auto prior = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keycode == kc; });
        if (prior != spares_.end() && prior->boundTo != 0 && XkbKeyNumGroups(x, kc) > 0 &&
            XkbKeySymEntry(x, kc, 0, 0) == keysymForChar(prior->boundTo)) {
            spares.push_back(*prior);  // still bound by us
            continue;
        }
        if (x->map->modmap[kc] == 0 && keyHasNoSymbols(x, kc)) {
            Spare s;
            s.keycode = static_cast<KeyCode>(kc);
            if (prior != spares_.end()) s.lastUsed = prior->lastUsed;
            spares.push_back(s);
            continue;
        }
        KeymapTable::Key key;
        key.keycode = static_cast<KeyCode>(kc);
        key.currentGroup = wrapGroup(x, static_cast<KeyCode>(kc), group);
        const int ng = XkbKeyNumGroups(x, kc);
        for (int g = 0; g < ng; ++g) {
            const XkbKeyTypeRec* type = XkbKeyKeyType(x, kc, g);
            KeymapTable::Group kg;
            kg.typeMods = type->mods.mask;
            for (int i = 0; i < type->map_count; ++i)
                if (type->map[i].active) kg.entries.push_back({type->map[i].mods.mask, type->map[i].level});
            for (int lvl = 0; lvl < type->num_levels; ++lvl)
                kg.keysyms.push_back(static_cast<std::uint32_t>(XkbKeySymEntry(x, kc, lvl, g)));
            key.groups.push_back(std::move(kg));
        }
        keys.push_back(std::move(key));
    }
    table_.clear();
    for (const auto& [cp, pos] : KeymapTable::build(keys, locked, pressable))
        table_[cp] = KeyPosition{pos.keycode, pos.group, pos.mods};
    spares_ = std::move(spares);
    keymapDirty_ = false;
    builtLockedMods_ = locked;
    builtGroup_ = group;
}

void X11KeyboardSynth::waitForRebindLocked(const Spare& spare) {
    if (spare.lastUsed == Clock::time_point{}) return;
    auto elapsed = Clock::now() - spare.lastUsed;
    if (elapsed >= kRebindPause) return;
    XSync(display_.get(), False);
    std::this_thread::sleep_for(kRebindPause - elapsed);
}

void X11KeyboardSynth::bindSparesLocked(const std::vector<char32_t>& chars) {
    std::set<KeyCode> inUse;
    for (char32_t cp : chars) {
        auto bound = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.boundTo == cp; });
        if (bound != spares_.end()) {
            inUse.insert(bound->keycode);
            continue;
        }
        // The least recently used spare not needed by this chunk, unbound ones first.
        Spare* pick = nullptr;
        for (auto& s : spares_) {
            if (inUse.count(s.keycode)) continue;
            if (!pick || (s.boundTo == 0) > (pick->boundTo == 0) ||
                ((s.boundTo == 0) == (pick->boundTo == 0) && s.lastUsed < pick->lastUsed))
                pick = &s;
        }
        if (!pick) break;  // the caller never asks for more than there are spares
        waitForRebindLocked(*pick);
        KeySym syms[2] = {keysymForChar(cp), keysymForChar(cp)};
        XChangeKeyboardMapping(display_.get(), pick->keycode, 2, syms, 1);
        pick->boundTo = cp;
        pick->lastUsed = Clock::now();
        inUse.insert(pick->keycode);
    }
}

void X11KeyboardSynth::unbindAllLocked() {
    bool changed = false;
    for (auto& s : spares_) {
        if (!s.boundTo) continue;
        waitForRebindLocked(s);
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_.get(), s.keycode, 2, none, 1);
        s.boundTo = 0;
        s.lastUsed = {};  // its last key event is long processed: free to bind at once
        changed = true;
    }
    if (changed) XSync(display_.get(), False);
}

void X11KeyboardSynth::sendKeyLocked(KeyCode keycode, bool press) {
    ledger_.record(keycode, press);
    XTestFakeKeyEvent(display_.get(), keycode, press ? True : False, CurrentTime);
}

void X11KeyboardSynth::setModsLocked(unsigned wanted, unsigned& held) {
    for (int bit = 0; bit < 8; ++bit) {
        unsigned m = 1u << bit;
        if ((held & m) && !(wanted & m)) {
            sendKeyLocked(modifierKeys_[bit], false);
            held &= ~m;
        }
    }
    for (int bit = 0; bit < 8; ++bit) {
        unsigned m = 1u << bit;
        if ((wanted & m) && !(held & m) && modifierKeys_[bit]) {
            sendKeyLocked(modifierKeys_[bit], true);
            held |= m;
        }
    }
}

Status X11KeyboardSynth::typeText(const std::u16string& chunk) {
    std::scoped_lock lock(mutex_);
    if (!display_) return Status::failure(unavailableReason_);
    Display* d = display_.get();
    drainEventsLocked();
    XkbStateRec st{};
    refreshKeymapLocked(st);

    const std::vector<char32_t> chars = charsToType(chunk);
    const bool capsLocked = st.locked_mods & LockMask;
    if (capsLocked) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
    const int originalGroup = st.group;
    int group = originalGroup;
    unsigned held = 0;
    std::size_t dropped = 0;

    std::size_t i = 0;
    while (i < chars.size()) {
        // The longest run whose characters outside the map fit on the spare key codes at once.
        std::vector<char32_t> missing;
        std::size_t end = i;
        for (; end < chars.size(); ++end) {
            char32_t cp = chars[end];
            if (table_.count(cp) || std::find(missing.begin(), missing.end(), cp) != missing.end()) continue;
            if (missing.size() == spares_.size()) break;
            missing.push_back(cp);
        }
        if (end == i) {  // no spare key code at all: this character cannot be typed
            ++dropped;
            ++i;
            continue;
        }
        if (!missing.empty()) {
            setModsLocked(0, held);  // binding may wait; hold nothing meanwhile
            bindSparesLocked(missing);
            XSync(d, False);
        }
        for (; i < end; ++i) {
            const char32_t cp = chars[i];
            auto it = table_.find(cp);
            if (it != table_.end()) {
                const KeyPosition& pos = it->second;
                int wantedGroup = pos.group < 0 ? originalGroup : pos.group;
                if (wantedGroup != group) {
                    XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(wantedGroup));
                    group = wantedGroup;
                }
                setModsLocked(pos.mods, held);
                sendKeyLocked(pos.keycode, true);
                sendKeyLocked(pos.keycode, false);
                continue;
            }
            auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.boundTo == cp; });
            if (spare == spares_.end()) {
                ++dropped;
                continue;
            }
            setModsLocked(0, held);
            sendKeyLocked(spare->keycode, true);
            sendKeyLocked(spare->keycode, false);
            spare->lastUsed = Clock::now();
        }
    }
    setModsLocked(0, held);
    if (group != originalGroup) XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(st.locked_group));
    if (capsLocked) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    XSync(d, False);
    if (dropped)
        return Status::failure(std::to_string(dropped) +
                               " characters outside the keyboard map could not be typed (no spare key code)");
    return success();
}

bool X11KeyboardSynth::hasTemporaryBindings() const {
    std::scoped_lock lock(mutex_);
    return std::any_of(spares_.begin(), spares_.end(), [](const Spare& s) { return s.boundTo != 0; });
}

void X11KeyboardSynth::finishTyping() {
    std::scoped_lock lock(mutex_);
    if (!display_) return;
    unbindAllLocked();
    drainEventsLocked();
}

Status X11KeyboardSynth::pressChord(std::uint16_t keyCode, std::uint64_t flags) {
    std::scoped_lock lock(mutex_);
    if (!display_) return Status::failure(unavailableReason_);
    Display* d = display_.get();
    struct KeyOf {
        std::uint16_t mac;
        KeySym sym;
        KeyCode fallback;
    };
    // The keys a chord may use; the fallback is the key's place on a PC keyboard, for
    // layouts without the Latin symbol (applications match shortcuts by that key too).
    static constexpr KeyOf kKeys[] = {
        {9, XK_v, 55}, {36, XK_Return, 36}, {48, XK_Tab, 23}, {49, XK_space, 65}, {53, XK_Escape, 9},
    };
    const KeyOf* key = nullptr;
    for (const auto& k : kKeys)
        if (k.mac == keyCode) key = &k;
    if (!key) return Status::failure("no X key for key code " + std::to_string(keyCode));
    auto codeFor = [d](KeySym sym, KeyCode fallback) {
        KeyCode kc = XKeysymToKeycode(d, sym);
        return kc ? kc : fallback;
    };
    std::vector<KeyCode> mods;
    if (flags & 0x40000) mods.push_back(codeFor(XK_Control_L, 37));
    if (flags & 0x20000) mods.push_back(codeFor(XK_Shift_L, 50));
    if (flags & 0x80000) mods.push_back(codeFor(XK_Alt_L, 64));
    if (flags & 0x100000) mods.push_back(codeFor(XK_Super_L, 133));
    const KeyCode kc = codeFor(key->sym, key->fallback);
    for (KeyCode m : mods) sendKeyLocked(m, true);
    sendKeyLocked(kc, true);
    sendKeyLocked(kc, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) sendKeyLocked(*it, false);
    XSync(d, False);
    return success();
}

std::vector<std::string> X11KeyboardSynth::heldModifiers() const {
    std::scoped_lock lock(mutex_);
    if (!display_) return {};
    XkbStateRec st{};
    XkbGetState(display_.get(), XkbUseCoreKbd, &st);
    return modifierNames((st.base_mods | st.latched_mods) & kHeldMask);
}

void X11KeyboardSynth::releaseHeldModifiers() {
    std::scoped_lock lock(mutex_);
    if (!display_) return;
    Display* d = display_.get();
    XkbStateRec st{};
    XkbGetState(d, XkbUseCoreKbd, &st);
    const unsigned held = st.base_mods & kHeldMask;
    if (held) {
        // Every key down that sets one of them, whichever key the user mapped to it
        // (a Caps Lock turned into Ctrl included).
        std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> modmap(XGetModifierMapping(d), XFreeModifiermap);
        char keys[32] = {};
        XQueryKeymap(d, keys);
        std::set<KeyCode> released;
        for (int bit = 0; modmap && bit < 8; ++bit) {
            if (!(held & (1u << bit))) continue;
            for (int i = 0; i < modmap->max_keypermod; ++i) {
                KeyCode kc = modmap->modifiermap[bit * modmap->max_keypermod + i];
                if (!kc || released.count(kc) || !(keys[kc / 8] & (1 << (kc % 8)))) continue;
                sendKeyLocked(kc, false);
                released.insert(kc);
            }
        }
    }
    if (st.latched_mods & kHeldMask) XkbLatchModifiers(d, XkbUseCoreKbd, st.latched_mods & kHeldMask, 0);
    XSync(d, False);
}

}  // namespace parlovo
