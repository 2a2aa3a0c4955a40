# shellcheck shell=bash
# Shared by the tests on a headless KWin (sourced before e2e_lib.sh, which moves HOME).
# KWin grants fake input and its window list only to a program whose desktop entry, in
# the applications folder of KWin's user, names it by absolute path and lists them in
# X-KDE-Wayland-Interfaces; it notices a new entry after a moment.
# Usage: source kde_lib.sh KWIN_KEYS
KWIN_KEYS="$1"
KWIN_HOME="$HOME"
KWIN_RUNTIME_DIR="$XDG_RUNTIME_DIR"
KWIN_APPS="$KWIN_HOME/.local/share/applications"
mkdir -p "$KWIN_APPS"

# grant_kde_interfaces PROGRAM ID INTERFACES: a desktop entry ID for PROGRAM.
grant_kde_interfaces() {
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nX-KDE-Wayland-Interfaces=%s\n' \
    "$2" "$(realpath "$1")" "$3" >"$KWIN_APPS/$2.desktop"
}

# After e2e_lib.sh: the program and the test talk to KWin's session bus (its shortcut
# service is there), with the keyring scripts/test-env-wayland keeps on it; the
# compositor's socket by path.
use_kwin_session() {
  export WAYLAND_DISPLAY="$KWIN_RUNTIME_DIR/$WAYLAND_DISPLAY"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$KWIN_RUNTIME_DIR/bus"
  wait_for 10 desktop_bus_has org.freedesktop.secrets || fail "no keyring on KWin's session bus"
}

# press_chord SECONDS KEY...: evdev keys pressed in order, held, released (kwin_keys).
press_chord() { "$KWIN_KEYS" hold "$@" >>"$WORK/kwin_keys.out" 2>&1 || fail "kwin_keys hold $*: $(tail -1 "$WORK/kwin_keys.out")"; }

# shellcheck disable=SC2034 # the sourcing tests press them
KEY_CTRL=29 KEY_ALT=56 KEY_D=32 KEY_V=47 KEY_SPACE=57 KEY_CAPSLOCK=58
