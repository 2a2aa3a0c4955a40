#!/usr/bin/env python3
# A GTK 3 text field for the delivery tests: writes its whole content to OUT once input has
# been quiet for 150 ms, and creates OUT.ready once the field has the keyboard focus.
# Usage: gtk_text_target.py OUT
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

out = sys.argv[1]
window = Gtk.Window(title="parlovo-gtk-target")
window.set_wmclass("gtk-target", "GtkTarget")
view = Gtk.TextView()
window.add(view)
window.set_default_size(400, 200)
pending = [None]


def save():
    buf = view.get_buffer()
    with open(out, "w", encoding="utf-8") as f:
        f.write(buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True))
    pending[0] = None
    return False


def changed(_buf):
    if pending[0] is not None:
        GLib.source_remove(pending[0])
    pending[0] = GLib.timeout_add(150, save)


def focused(*_):
    open(out + ".ready", "w").close()
    return False


view.get_buffer().connect("changed", changed)
view.connect("focus-in-event", focused)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
Gtk.main()
