#!/usr/bin/python3
# A GTK 3 text field for the Wayland tests: writes its whole content to OUT once input has
# been quiet for 150 ms, and creates OUT.ready once it has the keyboard focus.
#   gtk_target.py OUT APP_ID [--terminal-paste]
# --terminal-paste: read-only, and Ctrl+Shift+V pastes the clipboard, like a terminal.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

out, app_id = sys.argv[1], sys.argv[2]
terminal = "--terminal-paste" in sys.argv[3:]
GLib.set_prgname(app_id)  # the window's app_id on Wayland

window = Gtk.Window(title="GTK target")
window.set_default_size(600, 300)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()
pending = [None]


def write():
    pending[0] = None
    start, end = buffer.get_bounds()
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(buffer.get_text(start, end, True))
    import os
    os.replace(out + ".tmp", out)
    return False


def changed(*_):
    if pending[0] is not None:
        GLib.source_remove(pending[0])
    pending[0] = GLib.timeout_add(150, write)


def focused(*_):
    open(out + ".ready", "w").close()
    return False


def key(_, event):
    if not terminal:
        return False
    ctrl_shift = Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK
    if event.state & ctrl_shift == ctrl_shift and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_v:
        text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
        if text:
            buffer.insert(buffer.get_end_iter(), text)
    return True  # a terminal takes every other key as input, never as an edit here


buffer.connect("changed", changed)
view.connect("focus-in-event", focused)
view.connect("key-press-event", key)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
Gtk.main()
