#!/usr/bin/python3
"""grab_keyboard.py READY_FILE: another application holding an active keyboard grab (as a
screen locker or a game does), until killed. Creates READY_FILE once the grab is held;
exits 1 when the grab fails. Debian's python3-xlib."""
import sys
import time

from Xlib import X, display

d = display.Display()
if d.screen().root.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime) != X.GrabSuccess:
    sys.exit(1)
d.sync()
open(sys.argv[1], "w").close()
while True:
    time.sleep(1)
