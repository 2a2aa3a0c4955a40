#!/usr/bin/env python3
"""A text field of GTK for the delivery tests on Wayland: a GtkTextView (GTK 3 or 4) or a
VTE terminal (GTK 3) running `cat`. Writes its whole content to OUT once input has been
quiet for 150 ms (for VTE, cat writes it); creates OUT.ready once it has the keyboard focus.
With "button", a GTK 3 window whose focus is on a button: no text field, nothing pastes.

Usage: gtk_text_target.py gtk3|gtk4|vte|button OUT
"""
import os
import sys

import gi

kind, out = sys.argv[1], sys.argv[2]
gi.require_version("Gtk", "4.0" if kind == "gtk4" else "3.0")
if kind == "vte":
    gi.require_version("Vte", "2.91")
from gi.repository import GLib, Gtk  # noqa: E402

quiet = [0]


def save(text):
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out)


def on_changed(buffer):
    if quiet[0]:
        GLib.source_remove(quiet[0])

    def write():
        quiet[0] = 0
        save(buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True))
        return False

    quiet[0] = GLib.timeout_add(150, write)


def watch_focus(window, widget):
    def check():
        if window.is_active() and widget.has_focus():
            open(out + ".ready", "w").close()
            return False
        return True

    GLib.timeout_add(50, check)


if kind == "gtk4":
    app = Gtk.Application(application_id="com.parlovo.test.Gtk4Target")

    def activate(app):
        window = Gtk.ApplicationWindow(application=app, title="GTK 4 target")
        window.set_default_size(800, 400)
        view = Gtk.TextView()
        view.get_buffer().connect("changed", on_changed)
        window.set_child(view)
        window.present()
        view.grab_focus()
        watch_focus(window, view)

    app.connect("activate", activate)
    sys.exit(app.run([]))

window = Gtk.Window(title="GTK 3 target")
window.set_default_size(800, 400)
window.connect("destroy", Gtk.main_quit)
if kind == "vte":
    from gi.repository import Vte  # noqa: E402

    widget = Vte.Terminal()
    widget.spawn_async(Vte.PtyFlags.DEFAULT, None, ["/bin/sh", "-c", 'stty -icanon -echo; exec cat >"$0"', out],
                       None, GLib.SpawnFlags.DEFAULT, None, None, -1, None, None, None)
elif kind == "button":
    widget = Gtk.Button(label="No text here")
    widget.set_can_focus(True)
else:
    widget = Gtk.TextView()
    widget.get_buffer().connect("changed", on_changed)
window.add(widget)
window.show_all()
widget.grab_focus()
watch_focus(window, widget)
Gtk.main()
