#include "platform/session/BackendChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace parlovo {
namespace {

using B = ServiceBackend;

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
const WaylandCapabilities kKWin = offers(false, true, false, true);
const WaylandCapabilities kGnome = offers(false, false, false, false);

TEST(BackendChoice, EachServiceGoesToWhatTheSessionOffers) {
    struct Case {
        const char* desktop;
        SessionEnvironment env;  // DISPLAY, WAYLAND_DISPLAY
        std::optional<WaylandCapabilities> wayland;
        SessionKind session;
        B typing, clipboard, frontmost, overlay, hotkeys;
        const char* toolkit;
    };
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
        {"KWin with XWayland",
         {true, true},
         kKWin,
         SessionKind::Wayland,
         B::X11,
         B::Wayland,
         B::X11,
         B::Wayland,
         B::None,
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

TEST(BackendChoice, TheLaunchLineNamesTheBackEndsAndWhatIsMissing) {
    const std::string sway = BackendChoice::choose({false, true}, kSway).describe();
    const std::string gnome = BackendChoice::choose({true, true}, kGnome).describe();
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
    unsetenv("XDG_CURRENT_DESKTOP");
}

}  // namespace
}  // namespace parlovo
