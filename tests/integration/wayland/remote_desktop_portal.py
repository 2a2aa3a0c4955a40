#!/usr/bin/env python3
"""A stand-in for the desktop's remote-input portal (org.freedesktop.portal.RemoteDesktop)
for headless tests, where nobody can answer the consent dialog.

It answers as the real portal does: CreateSession, SelectDevices and Start each return a
Request object whose Response signal carries the outcome; the session is an object of its
own with Close and a Closed signal; only the caller that created a session may use it. Key
codes are forwarded to mutter's own remote-desktop service, so they reach the real windows.

Options:
  --log FILE       one line per event the tests count ("consent asked", "consent restored",
                   "session created", "session closed", "keycode K STATE")
  --refuse         the user refuses the consent dialog (Start answers 1)
  --version N      the interface version: 1 (no persistence, as GNOME 43) or 2 (persist_mode
                   and restore_token)
  --mutter-bus A   the address of the bus mutter is on (default: this session bus)
SIGUSR1 closes every session (the desktop ending it), with the Closed signal.
"""
import argparse
import secrets
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
RD_IFACE = "org.freedesktop.portal.RemoteDesktop"
REQUEST_IFACE = "org.freedesktop.portal.Request"
SESSION_IFACE = "org.freedesktop.portal.Session"
KEYBOARD = 1

args = None
log_file = None


def note(line):
    if log_file:
        log_file.write(line + "\n")
        log_file.flush()


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(REQUEST_IFACE, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST_IFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass

    def answer(self, response, results, delay_ms=20):
        # As the real portal: the answer comes after the call has returned its handle.
        def send():
            self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            self.remove_from_connection()
            return False

        GLib.timeout_add(delay_ms, send)


class Session(dbus.service.Object):
    def __init__(self, bus, path, owner):
        super().__init__(bus, path)
        self.path = path
        self.owner = owner
        self.devices = 0
        self.persist_mode = 0
        self.restore_token = ""
        self.mutter = None
        self.started = False

    @dbus.service.method(SESSION_IFACE, in_signature="", out_signature="")
    def Close(self):
        self.end(signal_closed=False)

    @dbus.service.signal(SESSION_IFACE, signature="a{sv}")
    def Closed(self, details):
        pass

    def end(self, signal_closed):
        if self.mutter is not None:
            try:
                self.mutter.Stop(dbus_interface="org.gnome.Mutter.RemoteDesktop.Session")
            except dbus.DBusException:
                pass
            self.mutter = None
        if signal_closed:
            self.Closed(dbus.Dictionary({}, signature="sv"))
        note("session closed")
        sessions.pop(self.path, None)
        self.remove_from_connection()


def mutter_bus():
    if args.mutter_bus:
        return dbus.bus.BusConnection(args.mutter_bus)
    return dbus.SessionBus()


sessions = {}
tokens = set()  # restore tokens handed out (consent remembered)


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus

    def request(self, sender, options):
        token = str(options.get("handle_token", "t" + secrets.token_hex(4)))
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        return Request(self.bus, path)

    def session_of(self, handle, sender):
        s = sessions.get(str(handle))
        if s is None or s.owner != sender:
            raise dbus.DBusException("Invalid session", name="org.freedesktop.portal.Error.InvalidArgument")
        return s

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != RD_IFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary(
            {"AvailableDeviceTypes": dbus.UInt32(7), "version": dbus.UInt32(args.version)}, signature="sv"
        )

    @dbus.service.method(RD_IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        req = self.request(sender, options)
        token = str(options.get("session_handle_token", "s" + secrets.token_hex(4)))
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        sessions[path] = Session(self.bus, path, sender)
        note("session created")
        req.answer(0, {"session_handle": dbus.String(path)})
        return req._object_path

    @dbus.service.method(RD_IFACE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        s = self.session_of(session_handle, sender)
        req = self.request(sender, options)
        s.devices = int(options.get("types", 7))
        if args.version >= 2:
            s.persist_mode = int(options.get("persist_mode", 0))
            s.restore_token = str(options.get("restore_token", ""))
        req.answer(0, {})
        return req._object_path

    @dbus.service.method(RD_IFACE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        s = self.session_of(session_handle, sender)
        req = self.request(sender, options)
        if s.restore_token and s.restore_token in tokens:
            note("consent restored")
            tokens.discard(s.restore_token)  # a token is good for one use; a new one follows
        else:
            note("consent asked")
            if args.refuse:
                req.answer(1, {})
                return req._object_path
        bus = mutter_bus()
        mutter = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        mpath = mutter.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        s.mutter = bus.get_object("org.gnome.Mutter.RemoteDesktop", mpath)
        s.mutter.Start(dbus_interface="org.gnome.Mutter.RemoteDesktop.Session")
        s.started = True
        results = {"devices": dbus.UInt32(s.devices & 7)}
        if args.version >= 2 and s.persist_mode:
            new_token = secrets.token_hex(16)
            tokens.add(new_token)
            results["restore_token"] = dbus.String(new_token)
            results["persist_mode"] = dbus.UInt32(s.persist_mode)
        req.answer(0, results)
        return req._object_path

    @dbus.service.method(RD_IFACE, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state, sender=None):
        s = self.session_of(session_handle, sender)
        if not s.started or not (s.devices & KEYBOARD):
            raise dbus.DBusException("Session is not allowed to use the keyboard",
                                     name="org.freedesktop.portal.Error.NotAllowed")
        note("keycode %d %d" % (keycode, state))
        s.mutter.NotifyKeyboardKeycode(dbus.UInt32(keycode), dbus.Boolean(state != 0),
                                       dbus_interface="org.gnome.Mutter.RemoteDesktop.Session")


def main():
    global args, log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--version", type=int, default=1)
    parser.add_argument("--mutter-bus")
    args = parser.parse_args()
    if args.log:
        log_file = open(args.log, "a", buffering=1)
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)  # noqa: F841 (exported while it lives)
    name = dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True)  # noqa: F841 (kept alive)
    loop = GLib.MainLoop()

    def close_all():
        for s in list(sessions.values()):
            s.end(signal_closed=True)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, close_all)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit())
    # A headless seat has no keyboard until a remote-desktop session makes one, and without
    # it no window gets the focus; a user's seat has one of its own. This session stands for
    # it, for as long as the stand-in runs; its first key is lost, as a new keyboard's is.
    bus_of_mutter = mutter_bus()
    seat = bus_of_mutter.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
    seat_keyboard = bus_of_mutter.get_object(
        "org.gnome.Mutter.RemoteDesktop", seat.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop"))
    seat_keyboard.Start(dbus_interface="org.gnome.Mutter.RemoteDesktop.Session")
    for state in (True, False):
        seat_keyboard.NotifyKeyboardKeycode(dbus.UInt32(42), dbus.Boolean(state),
                                            dbus_interface="org.gnome.Mutter.RemoteDesktop.Session")
    note("ready")
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
