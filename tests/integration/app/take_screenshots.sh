#!/usr/bin/env bash
# Screenshots of the running program on the test desktop, for the documentation: the
# sign-in window, the onboarding window, the tray menu and the overlay during a recording.
# Not a test: run by hand, then look at the pictures.
#   scripts/screenshots [OUTDIR]   (or scripts/test-env tests/integration/app/take_screenshots.sh PARLOVO PARLOVOCTL [OUTDIR])
# OUTDIR defaults to docs/screenshots. A compositing manager runs first, so that the
# overlay's translucency renders.
source "$(dirname "$0")/e2e_lib.sh" "$@"
OUT="${3:-$SOURCE_DIR/docs/screenshots}"
mkdir -p "$OUT"

xcompmgr >/dev/null 2>&1 &
desktop_track $!

# shoot_window ID FILE [MARGIN]: the screen area of a window (and MARGIN pixels around it),
# as composited, so that translucency and the window manager's frame show.
shoot_window() {
  local id="$1" file="$2" margin="${3:-0}" x y w h
  eval "$(xdotool getwindowgeometry --shell "$id")"
  x=$((X - margin)); y=$((Y - margin)); w=$((WIDTH + 2 * margin)); h=$((HEIGHT + 2 * margin))
  ((x < 0)) && x=0; ((y < 0)) && y=0
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$file" || fail "import $file"
  echo "saved $file"
}

# A window of the program that is not one of the windows listed in $1.
new_window() {
  local w
  for w in $(program_windows); do grep -qx "$w" <<<"$1" || { echo "$w"; return 0; }; done
  return 1
}

start_devservices

# The sign-in window.
start_parlovo
wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window"
sleep 1
shoot_window "$(window_named "Parlovo — Sign In")" "$OUT/sign-in.png" 30
kill "$PARLOVO_PID"; wait "$PARLOVO_PID" 2>/dev/null

# The onboarding window of the first run after signing in.
login_demo
rm -f "$LOGFILE"
start_parlovo
wait_for 10 has_tray_icon || fail "no tray icon"
wait_for 10 bash -c "[ -n \"\$(xdotool search --onlyvisible --pid $PARLOVO_PID --name . 2>/dev/null)\" ]"
tray=$(printf '%d\n' "$(tray_icon_window)")
onboarding=$(wait_for 10 new_window "$tray" >/dev/null; new_window "$tray") || fail "no onboarding window"
sleep 1
shoot_window "$onboarding" "$OUT/onboarding.png" 30
xdotool windowclose "$onboarding" 2>/dev/null || { xdotool windowactivate --sync "$onboarding"; xdotool key alt+F4; }
sleep 1

# The tray menu, opened by a click on the icon.
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
menu=$(wait_for 10 new_window "$tray" >/dev/null; new_window "$tray") || fail "no tray menu"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$menu")"
mx=$((X - 20)); mw=$((1920 - mx))
import -window root -crop "${mw}x$((Y + HEIGHT + 20))+${mx}+0" +repage "$OUT/tray-menu.png" && echo "saved $OUT/tray-menu.png"
xdotool key Escape
sleep 0.5

# The overlay while speech comes in, over a terminal.
speech_wav "hello world this is a test of the overlay" "$WORK/speech.wav"
open_terminal "$WORK/terminal.txt"
xdotool mousemove 960 540
double_tap_control
wait_log 10 "Recording started (long mode)"
play_into_microphone "$WORK/speech.wav" &
player=$!
sleep 3.5  # most of the speech: the waterfall is full and the first words are shown
overlay=$(new_window "$tray") || fail "no overlay"
shoot_window "$overlay" "$OUT/overlay.png" 40
wait "$player"
tap_control
wait_log 30 "Transcript pasted: "
