// X11Workspace against the test desktop's X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/x11/X11Workspace.h"

// After gtest: Xlib defines None as a macro, which gtest uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace parlovo {
namespace {

// An application whose class name is not ASCII: WM_CLASS holds Latin-1 bytes (ICCCM STRING),
// which must come out as UTF-8, never as bytes that would make the log invalid UTF-8.
TEST(X11Workspace, FrontmostClassNameIsDecodedFromLatin1) {
    if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(display);
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    const Window window = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    char name[] = "caf\xE9";
    char klass[] =
        "Caf\xE9 \xC9"
        "diteur";  // "Café Éditeur" in Latin-1
    XClassHint hint{name, klass};
    XSetClassHint(d, window, &hint);
    // The window manager's answer to "which window is active", set as it would set it.
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    unsigned long previous = None;
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1)
            previous = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
    }
    unsigned long value = window;
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(d, False);

    X11Workspace workspace;
    auto app = workspace.frontmostApplication();

    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&previous), 1);
    XDestroyWindow(d, window);
    XSync(d, False);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleId,
              "Caf\xC3\xA9 \xC3\x89"
              "diteur");
    EXPECT_EQ(app->name,
              "Caf\xC3\xA9 \xC3\x89"
              "diteur");
}

}  // namespace
}  // namespace parlovo
