// A minimal clipboard manager for the delivery tests: owns CLIPBOARD_MANAGER; when a
// program that owns the clipboard asks it to save the clipboard (SAVE_TARGETS, as toolkits
// do when they exit), it reads every target of the clipboard, takes the clipboard over and
// serves the saved bytes. Prints "ready" once it owns CLIPBOARD_MANAGER. Small data only
// (no INCR transfers).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs a single-threaded X11 loop that turns selection requests into replies. main claims the
// manager selection, then hands each SelectionRequest on: a save request goes to saveClipboard,
// which pulls the data through convert into saved and takes over the clipboard, and later
// clipboard requests go to serve, which replies from saved. Both finish through answer. All of
// them share one connection, one window and the atoms, so main has to set these up before the loop
// starts.
Display* d = nullptr;
Window win = 0;
Atom aClipboard, aManager, aSaveTargets, aTargets, aMultiple, aTimestamp, aProperty;
std::map<Atom, std::string> saved;

// Waits for the SelectionNotify answering our request, serving nothing meanwhile.
bool convert(Atom target, std::string& out) {
    // Removes what an earlier conversion may have left, so that the data read below belongs to
    // this request.
    XDeleteProperty(d, win, aProperty);
    XConvertSelection(d, aClipboard, target, aProperty, win, CurrentTime);
    XEvent ev;
    for (;;) {
        XNextEvent(d, &ev);
        if (ev.type == SelectionNotify && ev.xselection.requestor == win) break;
    }
    // A property of None is the owner's refusal; saveClipboard then leaves that target out.
    if (ev.xselection.property == None) return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 24 allows 64 MiB. True deletes the property once it
    // is read to the end.
    if (XGetWindowProperty(d, win, aProperty, 0, 1 << 24, True, AnyPropertyType, &type, &format, &n, &after, &data) !=
        Success)
        return false;
    // Xlib hands out format 32 items as longs, whatever their size: with 8-byte longs, 3 atoms
    // give 24 bytes, while 5 items of format 8 give 5.
    out.assign(reinterpret_cast<char*>(data), n * (format == 32 ? sizeof(long) : format / 8));
    XFree(data);
    return true;
}

// Callers write the property before this call, because the requestor may read it as soon as the
// event arrives.
void answer(const XSelectionRequestEvent& req, bool ok) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.property = ok ? req.property : None;
    reply.xselection.time = req.time;
    XSendEvent(d, req.requestor, False, 0, &reply);
    XFlush(d);
}

void saveClipboard(const XSelectionRequestEvent& req) {
    saved.clear();
    std::string targets;
    if (convert(aTargets, targets)) {
        const auto* atoms = reinterpret_cast<const long*>(targets.data());
        for (std::size_t i = 0; i < targets.size() / sizeof(long); ++i) {
            const Atom t = static_cast<Atom>(atoms[i]);
            // These describe the selection or ask for an action instead of naming content; serve
            // builds its own TARGETS list.
            if (t == aTargets || t == aMultiple || t == aTimestamp || t == aSaveTargets) continue;
            std::string bytes;
            if (convert(t, bytes)) saved[t] = bytes;
        }
    }
    // Comes after the last convert: with win as owner, convert would wait for replies that win
    // itself has to give.
    XSetSelectionOwner(d, aClipboard, win, CurrentTime);
    answer(req, !saved.empty());
}

void serve(const XSelectionRequestEvent& req) {
    if (req.target == aTargets) {
        std::vector<Atom> atoms{aTargets};
        for (const auto& [t, bytes] : saved) atoms.push_back(t);
        XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        answer(req, true);
        return;
    }
    // Uses find because operator[] would add an empty entry, which TARGETS would then offer.
    auto it = saved.find(req.target);
    if (it == saved.end()) {
        answer(req, false);
        return;
    }
    XChangeProperty(d, req.requestor, req.property, req.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->second.data()), static_cast<int>(it->second.size()));
    answer(req, true);
}

}  // namespace

int main() {
    d = XOpenDisplay(nullptr);
    if (!d) return 1;
    win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    aClipboard = XInternAtom(d, "CLIPBOARD", False);
    aManager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    aSaveTargets = XInternAtom(d, "SAVE_TARGETS", False);
    aTargets = XInternAtom(d, "TARGETS", False);
    aMultiple = XInternAtom(d, "MULTIPLE", False);
    aTimestamp = XInternAtom(d, "TIMESTAMP", False);
    aProperty = XInternAtom(d, "FAKE_MANAGER_DATA", False);
    XSetSelectionOwner(d, aManager, win, CurrentTime);
    // XSetSelectionOwner reports no result, so ownership is confirmed by asking the server.
    if (XGetSelectionOwner(d, aManager) != win) return 1;
    std::printf("ready\n");
    // The loop below does not end, so without the flush "ready" could stay in the buffer of a
    // piped stdout.
    std::fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        const auto& req = ev.xselectionrequest;
        if (req.selection == aManager && req.target == aSaveTargets)
            saveClipboard(req);
        else if (req.selection == aManager && req.target == aTargets)
            answer(req, false);
        else if (req.selection == aClipboard)
            serve(req);
        else
            answer(req, false);
    }
}
