#include "platform/x11/X11KeyboardSynth.h"

#include "base/Utf8.h"
#include "platform/x11/KeymapTable.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>
#include <tuple>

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

// Records the X errors of one display's requests while alive (others go to the handler
// that was there before). Xlib's handler is process-wide: one trap at a time.
std::mutex trapMutex;
Display* trapDisplay = nullptr;
bool trapFailed = false;
XErrorHandler trapPrevious = nullptr;

int trapHandler(Display* display, XErrorEvent* error) {
    if (display == trapDisplay) {
        trapFailed = true;
        return 0;
    }
    return trapPrevious ? trapPrevious(display, error) : 0;
}

class ServerErrorTrap {
public:
    explicit ServerErrorTrap(Display* d) : lock_(trapMutex), display_(d) {
        XSync(display_, False);
        trapDisplay = display_;
        trapFailed = false;
        trapPrevious = XSetErrorHandler(trapHandler);
    }
    ~ServerErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(trapPrevious);
        trapDisplay = nullptr;
    }
    ServerErrorTrap(const ServerErrorTrap&) = delete;
    ServerErrorTrap& operator=(const ServerErrorTrap&) = delete;
    bool failed() {
        XSync(display_, False);
        return trapFailed;
    }

private:
    std::scoped_lock<std::mutex> lock_;
    Display* display_;
};

// Stand-in symbols, one per level, to ask the key table which modifiers reach each level
// of the spare keys' type (U+0100 onwards: no control character, every one distinct).
constexpr char32_t kLevelProbeChar = 0x100;
constexpr std::uint32_t kLevelProbeKeysym = 0x01000000 | kLevelProbeChar;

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

X11KeyboardSynth::X11KeyboardSynth(SyntheticKeyLedger& ledger, const char* displayName, const OwnKeyboardGrab* ownGrab)
    : ledger_(ledger), ownGrab_(ownGrab) {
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
    int xwlOpcode = 0, xwlEvent = 0, xwlError = 0;
    // Xwayland 22 has no extension of that name yet: an X server reached from a Wayland
    // session is its XWayland.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    xwayland_ = XQueryExtension(d, "XWAYLAND", &xwlOpcode, &xwlEvent, &xwlError) || (wayland && *wayland);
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

Status X11KeyboardSynth::waitForOwnGrabToEnd() {
    static const char* const kHeld = "the paste-again chord is still held: keys would reach no window";
    if (!ownGrab_) return success();
    // Once the wait has run out, the rest of the text is not typed either: its tail alone
    // would be worse than nothing (the user pastes it again whole).
    if (ownGrabOutlasted_) return Status::failure(kHeld);
    const auto deadline = std::chrono::steady_clock::now() + kOwnGrabWait;
    while (ownGrab_->isActive()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ownGrabOutlasted_ = true;
            return Status::failure(kHeld);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return success();
}

Status X11KeyboardSynth::canReach(const std::optional<AppIdentity>& frontmost) const {
    if (!display_) return Status::failure(unavailableReason_);
    if (frontmost) return success();
    if (xwayland_)
        return Status::failure(
            "the focused window is not an X11 window (keys sent through XWayland reach only X11 windows)");
    std::scoped_lock lock(mutex_);
    Display* d = display_.get();
    // An EWMH window manager that names no active window (or has not set the property
    // yet): no application has the focus; its own focus holder would take the keys.
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool managed = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                                                &format, &count, &after, &data) == Success &&
                             type != None && count > 0;
        if (data) XFree(data);
        if (managed) return Status::failure("no window has the keyboard focus");
    }
    // No window manager: the X input focus decides.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == static_cast<Window>(PointerRoot)) {
        // Keys go to the window under the pointer.
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        focus = child;
    }
    if (focus == None || focus == DefaultRootWindow(d)) return Status::failure("no window has the keyboard focus");
    return success();
}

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
            // Our own spare bindings change a few spare keys; anything else is news.
            if (!isOwnMapChangeLocked(&ev)) keymapDirty_ = true;
        }
    }
}

bool X11KeyboardSynth::isOwnMapChangeLocked(const void* event) const {
    const auto* map = static_cast<const XkbMapNotifyEvent*>(event);
    constexpr unsigned kPerKey =
        XkbKeySymsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask | XkbExplicitComponentsMask | XkbVirtualModMapMask;
    if (map->changed & ~kPerKey) return false;
    auto onSpares = [this](int first, int count) {
        for (int kc = first; kc < first + count; ++kc)
            if (std::none_of(spares_.begin(), spares_.end(), [kc](const Spare& s) { return s.keycode == kc; }))
                return false;
        return true;
    };
    return (!(map->changed & XkbKeySymsMask) || onSpares(map->first_key_sym, map->num_key_syms)) &&
           (!(map->changed & XkbKeyActionsMask) || onSpares(map->first_key_act, map->num_key_acts)) &&
           (!(map->changed & XkbKeyBehaviorsMask) || onSpares(map->first_key_behavior, map->num_key_behaviors)) &&
           (!(map->changed & XkbExplicitComponentsMask) || onSpares(map->first_key_explicit, map->num_key_explicit)) &&
           (!(map->changed & XkbVirtualModMapMask) || onSpares(map->first_vmodmap_key, map->num_vmodmap_keys));
}

bool X11KeyboardSynth::Spare::isBound() const {
    return std::any_of(std::begin(slots), std::end(slots), [](const Slot& s) { return s.boundTo != 0; });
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

    // The key type spare keys get: four levels (none, Shift, AltGr, Shift+AltGr) where the
    // map has that type, else the canonical two-level one.
    spareType_ = XkbTwoLevelIndex;
    if (Atom fourLevel = XInternAtom(d, "FOUR_LEVEL", True);
        fourLevel != None && XkbGetNames(d, XkbKeyTypeNamesMask, x) == Success)
        for (int t = 0; t < x->map->num_types; ++t)
            if (x->map->types[t].name == fourLevel && x->map->types[t].num_levels == kMaxLevels) spareType_ = t;
    {
        // Which of the type's levels some pressable modifier reaches, and with which.
        const XkbKeyTypeRec& type = x->map->types[spareType_];
        spareTypeWidth_ = std::min<int>(type.num_levels, kMaxLevels);
        KeymapTable::Key probe;
        KeymapTable::Group g;
        g.typeMods = type.mods.mask;
        for (int i = 0; i < type.map_count; ++i)
            if (type.map[i].active) g.entries.push_back({type.map[i].mods.mask, type.map[i].level});
        for (int lvl = 0; lvl < spareTypeWidth_; ++lvl) g.keysyms.push_back(kLevelProbeKeysym + lvl);
        probe.groups.push_back(std::move(g));
        spareLevels_.clear();
        const auto reach = KeymapTable::build({probe}, locked, pressable);
        for (int lvl = 0; lvl < spareTypeWidth_; ++lvl)
            if (auto it = reach.find(kLevelProbeChar + lvl); it != reach.end())
                spareLevels_.push_back({lvl, it->second.mods});
    }

    std::vector<Spare> spares;
    std::vector<KeymapTable::Key> keys;
    for (int kc = x->min_key_code; kc <= x->max_key_code; ++kc) {
        auto prior = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keycode == kc; });
        if (prior != spares_.end() && prior->isBound() && XkbKeyNumGroups(x, kc) == 1 &&
            (spareLevelsRefused_ || XkbKeyKeyTypeIndex(x, kc, 0) == spareType_)) {
            bool same = true;
            for (const auto& [lvl, mods] : spareLevels_) {
                const char32_t cp = prior->slots[lvl].boundTo;
                if (cp) same = same && XkbKeySymEntry(x, kc, lvl, 0) == keysymForChar(cp);
            }
            if (same) {
                spares.push_back(*prior);  // still bound by us
                continue;
            }
        }
        if (x->map->modmap[kc] == 0 && keyHasNoSymbols(x, kc)) {
            Spare s;
            s.keycode = static_cast<KeyCode>(kc);
            if (prior != spares_.end())
                for (int lvl = 0; lvl < kMaxLevels; ++lvl) s.slots[lvl].lastUsed = prior->slots[lvl].lastUsed;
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

void X11KeyboardSynth::waitForRebindLocked(Clock::time_point lastUsed) {
    if (lastUsed == Clock::time_point{}) return;
    auto elapsed = Clock::now() - lastUsed;
    if (elapsed >= kRebindPause) return;
    XSync(display_.get(), False);
    std::this_thread::sleep_for(kRebindPause - elapsed);
}

std::optional<X11KeyboardSynth::SlotRef> X11KeyboardSynth::slotBoundToLocked(char32_t cp) const {
    for (std::size_t i = 0; i < spares_.size(); ++i)
        for (const auto& [lvl, mods] : spareLevels_)
            if (spares_[i].slots[lvl].boundTo == cp) return SlotRef{i, lvl};
    return std::nullopt;
}

std::vector<char32_t> X11KeyboardSynth::missingCharsLocked(const std::vector<char32_t>& chars) const {
    std::vector<char32_t> missing;
    for (char32_t cp : chars)
        if (!table_.count(cp) && std::find(missing.begin(), missing.end(), cp) == missing.end()) missing.push_back(cp);
    return missing;
}

std::size_t X11KeyboardSynth::freeSlotsLocked(const std::vector<char32_t>& keep) const {
    const auto now = Clock::now();
    std::size_t free = 0;
    for (const auto& spare : spares_)
        for (const auto& [lvl, mods] : spareLevels_) {
            const Slot& slot = spare.slots[lvl];
            if (std::find(keep.begin(), keep.end(), slot.boundTo) != keep.end()) continue;  // counted as bound
            if (slot.boundTo == 0 || now - slot.lastUsed >= kRebindPause) ++free;
        }
    return free;
}

bool X11KeyboardSynth::bindSparesLocked(const std::vector<char32_t>& chars) {
    std::vector<char32_t> unbound;
    std::set<std::pair<std::size_t, int>> inUse;
    for (char32_t cp : chars) {
        if (auto ref = slotBoundToLocked(cp))
            inUse.insert({ref->spare, ref->level});
        else
            unbound.push_back(cp);
    }
    if (unbound.empty()) return true;
    // Slots in order of preference: never bound first (no wait), then those the rest of
    // the text no longer needs, least recently used first.
    std::vector<SlotRef> candidates;
    for (std::size_t i = 0; i < spares_.size(); ++i)
        for (const auto& [lvl, mods] : spareLevels_)
            if (!inUse.count({i, lvl})) candidates.push_back({i, lvl});
    auto rank = [this](const SlotRef& r) {
        const Slot& slot = spares_[r.spare].slots[r.level];
        const bool never = slot.boundTo == 0 && slot.lastUsed == Clock::time_point{};
        const auto planned = plannedUses_.find(slot.boundTo);
        const bool neededLater = slot.boundTo != 0 && planned != plannedUses_.end() && planned->second > 0;
        return std::make_tuple(!never, neededLater, slot.lastUsed);
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const SlotRef& a, const SlotRef& b) { return rank(a) < rank(b); });
    if (candidates.size() < unbound.size()) return false;

    std::vector<std::size_t> touched;
    Clock::time_point latestUse{};
    for (std::size_t n = 0; n < unbound.size(); ++n) {
        const SlotRef& r = candidates[n];
        Slot& slot = spares_[r.spare].slots[r.level];
        latestUse = std::max(latestUse, slot.lastUsed);
        slot.boundTo = unbound[n];
        if (std::find(touched.begin(), touched.end(), r.spare) == touched.end()) touched.push_back(r.spare);
    }
    // One wait for the most recently used slot being rebound, then one map change.
    waitForRebindLocked(latestUse);
    const bool levelsRefusedBefore = spareLevelsRefused_;
    writeSparesLocked(touched);
    if (spareLevelsRefused_ && !levelsRefusedBefore) {
        // The server refused the upper levels: the characters given to them lost their
        // slots; bind them again on the two levels left (this happens once).
        return bindSparesLocked(chars);
    }
    const auto now = Clock::now();
    for (std::size_t n = 0; n < unbound.size(); ++n)
        spares_[candidates[n].spare].slots[candidates[n].level].lastUsed = now;
    return true;
}

bool X11KeyboardSynth::writeSpareLevelsLocked(const std::vector<std::size_t>& indices) {
    Display* d = display_.get();
    XkbDescHandle xkb(XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!xkb) return true;
    XkbMapChangesRec changes{};
    for (std::size_t i : indices) {
        const Spare& spare = spares_[i];
        int types[XkbNumKbdGroups] = {spareType_};
        if (!spare.isBound()) {
            XkbChangeTypesOfKey(xkb.get(), spare.keycode, 0, XkbGroup1Mask, types, &changes);
            continue;
        }
        if (XkbChangeTypesOfKey(xkb.get(), spare.keycode, 1, XkbGroup1Mask, types, &changes) != Success) continue;
        KeySym* syms = XkbResizeKeySyms(xkb.get(), spare.keycode, spareTypeWidth_);
        if (!syms) continue;
        for (int lvl = 0; lvl < spareTypeWidth_; ++lvl) {
            const char32_t cp = spare.slots[lvl].boundTo;
            syms[lvl] = cp ? keysymForChar(cp) : NoSymbol;
        }
    }
    // The range of keys whose symbols we send: every key we touched.
    const auto [lo, hi] = std::minmax_element(indices.begin(), indices.end(), [this](std::size_t a, std::size_t b) {
        return spares_[a].keycode < spares_[b].keycode;
    });
    const int first = spares_[*lo].keycode;
    const int last = spares_[*hi].keycode;
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(first);
    changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
    // Some X servers (XWayland) refuse a key type set this way; their core keyboard
    // mapping then holds two levels per key.
    ServerErrorTrap trap(d);
    XkbChangeMap(d, xkb.get(), &changes);
    return !trap.failed();
}

void X11KeyboardSynth::writeSparesLocked(const std::vector<std::size_t>& indices) {
    if (indices.empty()) return;
    Display* d = display_.get();
    // Once refused, only the core mapping is written: changing the key types of a map
    // fetched after a core mapping change crashed in XkbChangeTypesOfKey on XWayland.
    if (!spareLevelsRefused_) {
        if (writeSpareLevelsLocked(indices)) return;
        spareLevelsRefused_ = true;
        spareLevels_.erase(std::remove_if(spareLevels_.begin(), spareLevels_.end(),
                                          [](const auto& l) { return l.first >= 2 || (l.second & ~ShiftMask); }),
                           spareLevels_.end());
        for (auto& spare : spares_)
            for (int lvl = 2; lvl < kMaxLevels; ++lvl) spare.slots[lvl] = {};
    }
    for (std::size_t i : indices) {
        const Slot* slots = spares_[i].slots;
        // A lone symbol twice: the server would give it the symbol's other case as level 2.
        const char32_t first = slots[0].boundTo ? slots[0].boundTo : 0;
        const char32_t second = slots[1].boundTo ? slots[1].boundTo : first;
        KeySym syms[2] = {first ? keysymForChar(first) : NoSymbol, second ? keysymForChar(second) : NoSymbol};
        XChangeKeyboardMapping(d, spares_[i].keycode, 2, syms, 1);
    }
}

void X11KeyboardSynth::unbindAllLocked() {
    std::vector<std::size_t> touched;
    Clock::time_point latestUse{};
    for (std::size_t i = 0; i < spares_.size(); ++i) {
        Spare& s = spares_[i];
        if (!s.isBound()) continue;
        for (auto& slot : s.slots) {
            if (slot.boundTo) latestUse = std::max(latestUse, slot.lastUsed);
            slot.boundTo = 0;
            slot.lastUsed = {};  // once unbound after the pause, free to bind at once
        }
        touched.push_back(i);
    }
    if (touched.empty()) return;
    waitForRebindLocked(latestUse);
    writeSparesLocked(touched);
    XSync(display_.get(), False);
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
    if (Status grab = waitForOwnGrabToEnd(); !grab) return grab;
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
        // Read each time: a server that refuses the upper levels halves it.
        const std::size_t capacity = spareLevels_.size() * spares_.size();
        // The longest run whose characters outside the map fit on the spare slots at once.
        std::vector<char32_t> missing;
        std::size_t end = i;
        for (; end < chars.size(); ++end) {
            char32_t cp = chars[end];
            if (table_.count(cp) || std::find(missing.begin(), missing.end(), cp) != missing.end()) continue;
            if (missing.size() == capacity) break;
            missing.push_back(cp);
        }
        if (end == i) {  // no spare slot at all: this character cannot be typed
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
            auto ref = slotBoundToLocked(cp);
            if (!ref) {
                ++dropped;
                continue;
            }
            if (auto planned = plannedUses_.find(cp); planned != plannedUses_.end() && planned->second > 0)
                --planned->second;
            const unsigned mods = std::find_if(spareLevels_.begin(), spareLevels_.end(), [&](const auto& l) {
                                      return l.first == ref->level;
                                  })->second;
            // A spare key has one group: whatever group is locked, it types its own.
            setModsLocked(mods, held);
            Spare& spare = spares_[ref->spare];
            sendKeyLocked(spare.keycode, true);
            sendKeyLocked(spare.keycode, false);
            spare.slots[ref->level].lastUsed = Clock::now();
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

void X11KeyboardSynth::prepareTyping(const std::u16string& text) {
    ownGrabOutlasted_ = false;
    std::scoped_lock lock(mutex_);
    if (!display_) return;
    drainEventsLocked();
    XkbStateRec st{};
    refreshKeymapLocked(st);
    const std::vector<char32_t> chars = charsToType(text);
    plannedUses_.clear();
    for (char32_t cp : chars)
        if (!table_.count(cp)) ++plannedUses_[cp];
    // As many as fit without waiting, in the order the text needs them: one map change
    // instead of one per chunk (every client re-reads the map after each).
    std::vector<char32_t> missing = missingCharsLocked(chars);
    std::vector<char32_t> now;
    std::size_t room = freeSlotsLocked(missing);
    for (char32_t cp : missing) {
        if (slotBoundToLocked(cp)) {
            now.push_back(cp);
        } else if (room > 0) {
            now.push_back(cp);
            --room;
        }
    }
    if (!now.empty()) {
        bindSparesLocked(now);
        XSync(display_.get(), False);
    }
}

bool X11KeyboardSynth::typesWithoutWaiting(const std::u16string& text) {
    std::scoped_lock lock(mutex_);
    if (!display_) return true;
    drainEventsLocked();
    XkbStateRec st{};
    refreshKeymapLocked(st);
    const std::vector<char32_t> missing = missingCharsLocked(charsToType(text));
    std::size_t unbound = 0;
    for (char32_t cp : missing)
        if (!slotBoundToLocked(cp)) ++unbound;
    return unbound <= freeSlotsLocked(missing);
}

bool X11KeyboardSynth::hasTemporaryBindings() const {
    std::scoped_lock lock(mutex_);
    return std::any_of(spares_.begin(), spares_.end(), [](const Spare& s) { return s.isBound(); });
}

std::chrono::milliseconds X11KeyboardSynth::timeUntilBindingsUndoable() const {
    std::scoped_lock lock(mutex_);
    const auto now = Clock::now();
    Clock::duration longest{};
    for (const Spare& s : spares_)
        for (const Slot& slot : s.slots) {
            if (slot.boundTo == 0 || slot.lastUsed == Clock::time_point{}) continue;
            longest = std::max(longest, slot.lastUsed + kRebindPause - now);
        }
    // Rounded up: undoing a millisecond early is what the wait is there to prevent.
    return std::chrono::ceil<std::chrono::milliseconds>(longest);
}

void X11KeyboardSynth::finishTyping() {
    std::scoped_lock lock(mutex_);
    if (!display_) return;
    unbindAllLocked();
    drainEventsLocked();
}

Status X11KeyboardSynth::pressChord(std::uint16_t keyCode, std::uint64_t flags) {
    ownGrabOutlasted_ = false;  // a chord is a delivery of its own
    if (Status grab = waitForOwnGrabToEnd(); !grab) return grab;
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
