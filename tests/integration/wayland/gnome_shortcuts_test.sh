#!/usr/bin/env bash
# Our shortcuts as GNOME custom shortcuts, read back with gsettings as GNOME's settings
# daemon reads them: set up next to the user's own on free chords, the chord the user
# changes kept, removed again when turned off.
# Usage (through scripts/test-env-wayland gnome): gnome_shortcuts_test.sh PARLOVOCTL
source "$(dirname "$0")/wayland_lib.sh"
CTL="$1"
SCHEMA=org.gnome.settings-daemon.plugins.media-keys
FOLDER=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
gsettings list-keys "$SCHEMA" >/dev/null 2>&1 || { echo "skipped: GNOME's settings schemas are not installed"; exit 77; }
# The settings live in this session's own home (the dconf service writes them there).
custom() { gsettings get "$SCHEMA.custom-keybinding:$FOLDER/$1/" "$2"; }

# The user's own custom shortcut, and one of GNOME's on the first chord we would take.
gsettings set "$SCHEMA.custom-keybinding:$FOLDER/custom0/" name "Terminal"
gsettings set "$SCHEMA.custom-keybinding:$FOLDER/custom0/" command "kgx"
gsettings set "$SCHEMA.custom-keybinding:$FOLDER/custom0/" binding "<Super>Return"
gsettings set "$SCHEMA" custom-keybindings "['$FOLDER/custom0/']"
gsettings set org.gnome.desktop.wm.keybindings show-desktop "['<Primary><Alt>d']"

"$CTL" hotkeys gnome-shortcuts on >"$WORK/on.out" 2>&1 || die "on: $(cat "$WORK/on.out")"
[ "$(gsettings get "$SCHEMA" custom-keybindings)" = \
  "['$FOLDER/custom0/', '$FOLDER/parlovo-toggle/', '$FOLDER/parlovo-paste-again/']" ] \
  || die "the list is $(gsettings get "$SCHEMA" custom-keybindings)"
[ "$(custom parlovo-toggle binding)" = "'<Super><Alt>d'" ] || die "toggle bound to $(custom parlovo-toggle binding)"
[ "$(custom parlovo-paste-again binding)" = "'<Control><Alt>v'" ] || die "paste-again bound to $(custom parlovo-paste-again binding)"
[ "$(custom parlovo-toggle command)" = "'$CTL dictation toggle'" ] || die "toggle runs $(custom parlovo-toggle command)"
[ "$(custom parlovo-paste-again command)" = "'$CTL dictation paste-again'" ] || die "paste-again runs $(custom parlovo-paste-again command)"
[ "$(custom custom0 binding)" = "'<Super>Return'" ] || die "the user's own shortcut changed"
grep -qF "Super+Alt+D starts or stops a dictation; Ctrl+Alt+V pastes the last one again" "$WORK/on.out" \
  || die "the set-up shows \"$(cat "$WORK/on.out")\""

# The user changes the chord in GNOME's settings: it stays ours, and is shown.
gsettings set "$SCHEMA.custom-keybinding:$FOLDER/parlovo-toggle/" binding "<Super>F9"
"$CTL" hotkeys gnome-shortcuts on >"$WORK/again.out" 2>&1 || die "on again: $(cat "$WORK/again.out")"
[ "$(custom parlovo-toggle binding)" = "'<Super>F9'" ] || die "the user's chord was replaced by $(custom parlovo-toggle binding)"
[ "$(gsettings get "$SCHEMA" custom-keybindings | grep -o parlovo-toggle | wc -l)" = 1 ] || die "listed twice"
"$CTL" hotkeys gnome-shortcuts show | grep -qF "Super+F9 starts or stops a dictation" || die "show: $("$CTL" hotkeys gnome-shortcuts show)"

"$CTL" hotkeys gnome-shortcuts off >"$WORK/off.out" 2>&1 || die "off: $(cat "$WORK/off.out")"
[ "$(gsettings get "$SCHEMA" custom-keybindings)" = "['$FOLDER/custom0/']" ] || die "after off: $(gsettings get "$SCHEMA" custom-keybindings)"
[ "$(custom parlovo-toggle binding)" = "''" ] || die "the toggle's chord is still $(custom parlovo-toggle binding)"
[ "$(custom custom0 command)" = "'kgx'" ] || die "the user's own shortcut changed"
grep -qF "No keyboard shortcut is set up." "$WORK/off.out" || die "off shows \"$(cat "$WORK/off.out")\""
echo PASS
