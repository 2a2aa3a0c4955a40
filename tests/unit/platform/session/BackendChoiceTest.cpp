/*
 * Checks how a session's environment and the Wayland capabilities found in it turn into one back
 * end per service, and how that choice is put into words. The inputs are plain values built here:
 * offers() and kwin() make the capability sets for sway, KWin and GNOME, and the tests pass them
 * to BackendChoice::choose(). The result is compared field by field in a table, then through
 * describe() and kdeAuthorisationProblem. One test stands apart: it changes XDG_CURRENT_DESKTOP
 * for the whole process and reads it back through SessionEnvironment::fromProcess().
 */
#include "platform/session/BackendChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace parlovo {
namespace {

using B = ServiceBackend;

// The four flags are all bools, so swapped arguments still compile: keep the order keyboard, data
// control, toplevel, layer shell. The seat is set here too, since the case without one is made by
// clearing it afterwards; kwin, fakeInput and plasmaWindows stay at the type's defaults.
WaylandCapabilities offers(bool virtualKeyboard, bool dataControl, bool foreignToplevel, bool layerShell) {
    WaylandCapabilities c;
    c.seat = true;
    c.virtualKeyboard = virtualKeyboard;
    c.dataControl = dataControl;
    c.foreignToplevel = foreignToplevel;
    c.layerShell = layerShell;
    return c;
}

// The desktops of the day, as their compositors present themselves to a client.
const WaylandCapabilities kSway = offers(true, true, true, true);
// KWin: to a program whose desktop entry it has not matched, and to one it has granted
// fake input and its window list.
WaylandCapabilities kwin(bool granted) {
    WaylandCapabilities c = offers(false, true, false, true);
    c.kwin = true;
    // Both are granted together or not at all, so no case here covers a KWin that gives one
    // without the other.
    c.fakeInput = c.plasmaWindows = granted;
    return c;
}
const WaylandCapabilities kKWin = kwin(false);
const WaylandCapabilities kKWinGranted = kwin(true);
// A seat and nothing else: with this set each service has to fall back to the toolkit, XWayland or
// the portal, or go without.
const WaylandCapabilities kGnome = offers(false, false, false, false);

// Runs choose() once per row and compares all seven results. Neighbouring rows differ in one
// input, which shows what that input decides: KWin without the grant types by X11 while DISPLAY is
// there and by None once it is gone, and the same GNOME capabilities give GnomePortal or X11
// depending on the third environment flag.
TEST(BackendChoice, EachServiceGoesToWhatTheSessionOffers) {
    struct Case {
        const char* desktop;
        // A third value, where a row gives one, marks a GNOME session, which the capabilities
        // alone cannot show.
        SessionEnvironment env;  // DISPLAY, WAYLAND_DISPLAY
        std::optional<WaylandCapabilities> wayland;
        SessionKind session;
        // Rows are filled by position and these five share a type, so a swapped pair compiles and
        // tests the wrong service.
        B typing, clipboard, frontmost, overlay, hotkeys;
        const char* toolkit;
    };
    // sway's full offer less the seat: typing then drops to None and the clipboard to the toolkit,
    // while the frontmost window and the overlay stay on Wayland.
    WaylandCapabilities noSeat = kSway;
    noSeat.seat = false;
    const Case cases[] = {
        {"X11", {true, false}, std::nullopt, SessionKind::X11, B::X11, B::Toolkit, B::X11, B::Toolkit, B::X11, "xcb"},
        {"sway",
         {false, true},
         kSway,
         SessionKind::Wayland,
         B::Wayland,
         B::Wayland,
         B::Wayland,
         B::Wayland,
         B::None,
         "wayland"},
        {"sway with XWayland",
         {true, true},
         kSway,
         SessionKind::Wayland,
         B::Wayland,
         B::Wayland,
         B::Wayland,
         B::Wayland,
         B::None,
         "wayland"},
        {"KWin with XWayland, not granted",
         {true, true},
         kKWin,
         SessionKind::Wayland,
         B::X11,
         B::Wayland,
         B::X11,
         B::Wayland,
         B::Kde,
         "wayland"},
        {"KWin with XWayland, granted",
         {true, true},
         kKWinGranted,
         SessionKind::Wayland,
         B::Kde,
         B::Wayland,
         B::Kde,
         B::Wayland,
         B::Kde,
         "wayland"},
        {"KWin without XWayland, not granted",
         {false, true},
         kKWin,
         SessionKind::Wayland,
         B::None,
         B::Wayland,
         B::None,
         B::Wayland,
         B::Kde,
         "wayland"},
        {"GNOME with XWayland",
         {true, true, true},
         kGnome,
         SessionKind::Wayland,
         B::GnomePortal,
         B::Toolkit,
         B::X11,
         B::Toolkit,
         B::None,
         "xcb"},
        {"mutter outside a GNOME session, with XWayland",
         {true, true},
         kGnome,
         SessionKind::Wayland,
         B::X11,
         B::Toolkit,
         B::X11,
         B::Toolkit,
         B::None,
         "xcb"},
        {"GNOME without XWayland",
         {false, true, true},
         kGnome,
         SessionKind::Wayland,
         B::None,
         B::Toolkit,
         B::None,
         B::Toolkit,
         B::None,
         "wayland"},
        {"no Wayland connection, XWayland",
         {true, true},
         std::nullopt,
         SessionKind::Wayland,
         B::X11,
         B::Toolkit,
         B::X11,
         B::Toolkit,
         B::None,
         "xcb"},
        {"a compositor without a seat",
         {false, true},
         noSeat,
         SessionKind::Wayland,
         B::None,
         B::Toolkit,
         B::Wayland,
         B::Wayland,
         B::None,
         "wayland"},
    };
    for (const auto& c : cases) {
        // The comparisons below do not say which row they belong to; the trace adds the desktop's
        // name to a failure.
        SCOPED_TRACE(c.desktop);

        const BackendChoice choice = BackendChoice::choose(c.env, c.wayland);

        EXPECT_EQ(choice.session, c.session);
        EXPECT_EQ(choice.typing, c.typing);
        EXPECT_EQ(choice.clipboard, c.clipboard);
        EXPECT_EQ(choice.frontmost, c.frontmost);
        EXPECT_EQ(choice.overlay, c.overlay);
        EXPECT_EQ(choice.hotkeys, c.hotkeys);
        EXPECT_EQ(choice.toolkitPlatform, c.toolkit);
    }
}

// sway's line is compared whole, so a change of wording or order in describe() has to be made here
// too. The GNOME lines are checked by fragments: find() gives npos for absent text, so EXPECT_NE
// passes when the fragment is there, and the full line is printed when it is not.
TEST(BackendChoice, TheLaunchLineNamesTheBackEndsAndWhatIsMissing) {
    const std::string sway = BackendChoice::choose({false, true}, kSway).describe();
    const std::string gnome = BackendChoice::choose({true, true}, kGnome).describe();
    // Same capabilities as the line before, but with the GNOME flag set, which brings in the
    // portal for native windows.
    const std::string gnomeSession = BackendChoice::choose({true, true, true}, kGnome).describe();

    EXPECT_EQ(sway,
              "Session: Wayland; typing by Wayland virtual keyboard, clipboard by Wayland data control, "
              "frontmost window by Wayland foreign toplevel, overlay by Wayland layer shell; Qt on Wayland; "
              "missing: global key watching (bind keys to `parlovoctl dictation toggle|hold|release|paste-again`)");
    EXPECT_NE(gnome.find("typing by XWayland"), std::string::npos) << gnome;
    EXPECT_NE(gnome.find("virtual keyboard (typing reaches X11 windows only)"), std::string::npos) << gnome;
    EXPECT_NE(gnome.find("Qt on XWayland"), std::string::npos) << gnome;
    EXPECT_NE(gnome.find("parlovoctl dictation"), std::string::npos) << gnome;
    EXPECT_NE(gnomeSession.find("typing by XWayland into X11 windows, into native ones the paste chord by the "
                                "remote-input portal"),
              std::string::npos)
        << gnomeSession;
    EXPECT_NE(gnomeSession.find("\"Set up a keyboard shortcut\"; no hold-to-talk"), std::string::npos) << gnomeSession;
}

// The variable is a colon-separated list and an entry has to match whole: "ubuntu:GNOME" counts,
// "XGNOME" does not although it contains the word, and an empty value names no desktop.
TEST(SessionEnvironment, AGnomeSessionIsNamedInTheDesktopList) {
    const struct {
        const char* desktops;
        bool gnome;
    } cases[] = {{"GNOME", true}, {"ubuntu:GNOME", true}, {"GNOME-Classic:GNOME", true},
                 {"KDE", false},  {"XGNOME", false},      {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktops);
        setenv("XDG_CURRENT_DESKTOP", c.desktops, 1);

        EXPECT_EQ(SessionEnvironment::fromProcess().gnome, c.gnome);
    }
    // The environment belongs to the process, so the last row's value would otherwise be seen by
    // tests that run later in it.
    unsetenv("XDG_CURRENT_DESKTOP");
}

// The same KWin with and without its grant. Granted, the line names KWin's own back ends and the
// problem text is empty; refused, typing falls back to XWayland and the problem text gives the
// desktop entry line that asks for the interfaces.
TEST(BackendChoice, OnKWinTheLaunchLineNamesItsOwnBackEndsOrWhyTheyWereNotGranted) {
    const BackendChoice granted = BackendChoice::choose({true, true}, kKWinGranted);
    const BackendChoice refused = BackendChoice::choose({true, true}, kKWin);

    EXPECT_EQ(granted.describe(),
              "Session: Wayland; typing by KWin fake input, clipboard by Wayland data control, "
              "frontmost window by plasma window management, overlay by Wayland layer shell, "
              "gestures by KDE global shortcuts (chords only); Qt on Wayland; "
              "missing: global key watching (double taps and held modifiers)");
    EXPECT_TRUE(granted.kdeAuthorisationProblem.empty());
    EXPECT_NE(refused.describe().find("typing by XWayland"), std::string::npos) << refused.describe();
    EXPECT_NE(refused.describe().find("KWin fake input and plasma window management (not granted"), std::string::npos)
        << refused.describe();
    EXPECT_NE(
        refused.kdeAuthorisationProblem.find(
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management,org_kde_kwin_keystate"),
        std::string::npos);
    EXPECT_NE(refused.kdeAuthorisationProblem.find("reaches X11 windows only"), std::string::npos);
    // The consequence depends on DISPLAY: with XWayland typing still reaches X11 windows, without
    // it there is no typing back end left.
    EXPECT_NE(BackendChoice::choose({false, true}, kKWin).kdeAuthorisationProblem.find("reaches no window"),
              std::string::npos);
    // sway lacks fake input as well, but it is not KWin, so there is no grant to ask for and no
    // problem to report.
    EXPECT_TRUE(BackendChoice::choose({false, true}, kSway).kdeAuthorisationProblem.empty());
}

}  // namespace
}  // namespace parlovo
