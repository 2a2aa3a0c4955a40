# shellcheck shell=bash
# Shared by the end-to-end tests of the whole program (sourced, not run).
# Usage: source e2e_lib.sh PARLOVO PARLOVOCTL
# Gives each test its own folders, D-Bus session and unlocked keyring, so that no state of
# another test (a stored session, user defaults, history, the single-instance socket)
# reaches this one; the X server, the tray host and PulseAudio are those of scripts/test-env.
set -uo pipefail
[ -n "${PARLOVO_TEST_ENV:-}${PARLOVO_TEST_ENV_WAYLAND:-}" ] || { echo "needs scripts/test-env or scripts/test-env-wayland"; exit 77; }

PARLOVO="$1"
CTL="$2"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SOURCE_DIR="${PARLOVO_SOURCE_DIR:-$(cd "$HERE/../../.." && pwd)}"
# shellcheck source=../../../scripts/lib/desktop.sh
source "$HERE/../../../scripts/lib/desktop.sh"
PY=/usr/bin/python3; [ -x "$PY" ] || PY=python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/parlovo-e2e.XXXXXX")
desktop_init "$WORK" PARLOVO_KEEP_E2E
PARLOVO_PID=""
DEMO_EMAIL=demo@parlovo.test
PARLOVO_DEMO_PASSWORD="e2e-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export PARLOVO_DEMO_PASSWORD

LOGFILE=""
# What a failure shows besides its message.
desktop_fail_hook() {
  {
    if [ -n "$LOGFILE" ] && [ -f "$LOGFILE" ]; then echo "--- parlovo.log"; tail -n 30 "$LOGFILE"; fi
    if [ -f "$WORK/parlovo.out" ]; then echo "--- parlovo output"; tail -n 30 "$WORK/parlovo.out"; fi
  } >&2
}

# Private folders; PULSE_SERVER, DISPLAY and XAUTHORITY stay absolute paths of test-env.
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$WORK/bin"
chmod 700 "$XDG_RUNTIME_DIR" "$HOME"
LOGFILE="$XDG_CACHE_HOME/com.parlovo.app/parlovo.log"

desktop_start_bus "$WORK/bus" || fail "dbus-daemon did not start"
desktop_start_keyring || fail "gnome-keyring did not start"

log_has() { [ -f "$LOGFILE" ] && grep -qF -- "$1" "$LOGFILE"; }

# wait_log SECONDS TEXT: the program's log file gets a line containing TEXT.
wait_log() { wait_for "$1" log_has "$2" || fail "no log line \"$2\" within $1 s"; }

# Starts the development services (auth server and relay) and points the program at them.
start_devservices() {
  "$SOURCE_DIR/tools/devservices/start" --settings "$WORK/settings.json" --state-dir "$WORK/devstate" \
    >"$WORK/devservices.out" 2>&1 &
  desktop_track $!
  wait_for 240 test -s "$WORK/settings.json" || { cat "$WORK/devservices.out"; fail "development services did not start"; }
  export PARLOVO_SETTINGS="$WORK/settings.json"
}

# settings_value KEY: one member of the deployment settings.
settings_value() { "$PY" -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$PARLOVO_SETTINGS" "$1"; }

# Stores the demo user's session on the keyring, as a user signed in earlier would have.
login_demo() {
  printf '%s\n' "$PARLOVO_DEMO_PASSWORD" | "$CTL" login --email "$DEMO_EMAIL" >"$WORK/login.out" 2>&1 \
    || { cat "$WORK/login.out"; fail "parlovoctl login"; }
}

stored_token() { secret-tool lookup service com.parlovo.app.auth account "$1" 2>/dev/null; }

# Starts the program with its output in $WORK/parlovo.out; waits for its launch line.
start_parlovo() {
  PATH="$WORK/bin:$PATH" "$PARLOVO" "$@" >"$WORK/parlovo.out" 2>&1 &
  PARLOVO_PID=$!
  desktop_track $PARLOVO_PID
  wait_log 30 "App launching"
}

# Visible top-level windows of the program, one id a line (the tray icon included).
program_windows() { xdotool search --onlyvisible --pid "$PARLOVO_PID" 2>/dev/null | sort; }

# The id of the program's window embedded in the tray host, or nothing.
tray_icon_window() {
  xwininfo -root -tree 2>/dev/null | awk '
    function depth(s) { match(s, /^ */); return RLENGTH }
    /\("panel" "trayer"\)/ { panel = depth($0); next }
    panel && depth($0) <= panel { panel = 0 }
    panel && /\("parlovo" "Parlovo"\)/ { print $1; exit }'
}

has_tray_icon() { [ -n "$(tray_icon_window)" ]; }

# window_named TITLE: the program's visible window with this exact title.
window_named() {
  local w
  for w in $(program_windows); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}

# A browser and desktop stand-in as xdg-open: a "parlovo:" address starts the program with
# it (as the desktop's scheme handler would); any other address is opened as the browser
# does, the callback page's own script deciding what goes to the program
# (browser_standin.py). With $WORK/deny present the user cancels at the provider. With
# $WORK/hold-callback present, the hand-over waits (as the desktop's lookup takes its
# time) until $WORK/poller.out shows the address was seen. Every address opened goes to
# $WORK/opened.
install_browser_standin() {
  cat >"$WORK/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$WORK/opened"
case "\$1" in
  parlovo:*)
    if [ -f "$WORK/hold-callback" ]; then
      for _ in \$(seq 300); do grep -q auth-callback "$WORK/poller.out" 2>/dev/null && break; sleep 0.1; done
    fi
    exec "$PARLOVO" "\$1" ;;
esac
mode=""; [ -f "$WORK/deny" ] && mode=--deny
target=\$("$PY" "$HERE/browser_standin.py" \$mode "\$1") || exit 1
[ -n "\$target" ] || { echo "the callback page handed nothing over" >>"$WORK/opened"; exit 1; }
exec "$WORK/bin/xdg-open" "\$target"
SH
  chmod +x "$WORK/bin/xdg-open"
}

# The log file and the program's output hold neither of the stored tokens.
check_no_tokens() {
  local access="$1" refresh="$2" f
  [ -n "$access" ] && [ -n "$refresh" ] || fail "no tokens to look for"
  for f in "$LOGFILE" "$WORK/parlovo.out"; do
    ! grep -qF -e "$access" -e "$refresh" "$f" || fail "$(basename "$f") holds a token"
  done
}

program_ended() { case "$(ps -o stat= -p "$PARLOVO_PID" 2>/dev/null)" in ""|Z*) return 0 ;; *) return 1 ;; esac; }

# wait_exit SECONDS: the program ends in time; its exit status goes to EXIT_STATUS.
# (Not in a command substitution: only this shell can wait for the program.)
EXIT_STATUS=""
wait_exit() {
  wait_for "$1" program_ended || return 1
  wait "$PARLOVO_PID"
  # shellcheck disable=SC2034 # read by the sourcing test
  EXIT_STATUS=$?
}

# open_terminal FILE [XTERM OPTIONS...]: an xterm whose shell copies every character it
# receives into FILE at once (non-canonical, no echo), focused. Its window id goes to TERM_WINDOW.
TERM_WINDOW=""
open_terminal() {
  local file="$1"; shift
  : >"$file"
  xterm -u8 -title parlovo-e2e-terminal "$@" -e sh -c 'stty -icanon -echo; exec cat >"$0"' "$file" >/dev/null 2>&1 &
  desktop_track $!
  wait_for 20 bash -c "xdotool search --onlyvisible --name '^parlovo-e2e-terminal$' >/dev/null 2>&1" || fail "no terminal window"
  TERM_WINDOW=$(xdotool search --onlyvisible --name '^parlovo-e2e-terminal$' | head -1)
  xdotool windowactivate --sync "$TERM_WINDOW" || fail "could not focus the terminal"
  sleep 0.5  # the shell sets the terminal mode before anything is typed
}

# own_clipboard TEXT: a user's clipboard, served by an xclip that ends when another client
# takes the selection. Its process id goes to CLIPBOARD_PID.
CLIPBOARD_PID=""
own_clipboard() {
  printf '%s' "$1" >"$WORK/user-clipboard"
  xclip -selection clipboard -quiet "$WORK/user-clipboard" >/dev/null 2>&1 &
  CLIPBOARD_PID=$!
  desktop_track $CLIPBOARD_PID
  wait_for 10 clipboard_is_users || fail "could not set the clipboard"
}
clipboard_text() { xclip -selection clipboard -o 2>&1; }
clipboard_is_users() { clipboard_text | cmp -s - "$WORK/user-clipboard"; }
# set_clipboard TEXT: the user copies TEXT (a test on another clipboard redefines it, with
# clipboard_text).
set_clipboard() { own_clipboard "$1"; }

# expect_clipboard_kept VARIABLE: once the program has ended, the user's clipboard is still
# there, served by a background owner of ours on this desktop (the process whose VARIABLE,
# DISPLAY or WAYLAND_DISPLAY, is ours), which leaves when the user copies something else.
expect_clipboard_kept() {
  local variable="$1" p owner=""
  clipboard_is_users || fail "the user's clipboard went with the program: \"$(clipboard_text)\""
  for p in /proc/[0-9]*; do
    [ "$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -1)" = parlovo-clipboard ] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "$variable=${!variable}" && owner=$(basename "$p")
  done
  [ -n "$owner" ] || fail "no background owner serves the clipboard"
  set_clipboard "copied later"
  wait_for 5 bash -c "! kill -0 $owner 2>/dev/null" || fail "the background owner still runs after another copy"
}

# Key codes of the X server (evdev + 8): the hotkey is a physical key, not a symbol.
KEY_CONTROL_L=37
tap_control() { xdotool keydown $KEY_CONTROL_L keyup $KEY_CONTROL_L; }
# One xdotool for both taps: starting a second one can take longer than the double-tap
# window on a busy machine.
double_tap_control() { xdotool keydown $KEY_CONTROL_L keyup $KEY_CONTROL_L sleep 0.1 keydown $KEY_CONTROL_L keyup $KEY_CONTROL_L; }

# speech_wav TEXT FILE: TEXT spoken by flite, at the virtual microphone's rate, with
# silence around it so that a recogniser sees the end of the utterance.
speech_wav() {
  flite -t "$1" -o "$WORK/flite.wav" || fail "flite"
  sox "$WORK/flite.wav" -r 48000 -c 2 "$2" pad 0.3 1.5 || fail "sox"
}

# With the player's default buffer: a short one runs dry when the machine is busy, and the
# gaps are heard as part of the speech.
play_into_microphone() { paplay -d "$PARLOVO_VMIC_SINK" "$1" || fail "paplay"; }

# long_recording START STOP WAV: a long recording started by the command START and stopped
# by STOP (a gesture or a dictation command), WAV played into the microphone meanwhile;
# returns once the program has stopped recording.
long_recording() {
  "$1"
  wait_log 10 "Recording started (long mode)"
  wait_log 30 "WebSocket connected"
  play_into_microphone "$3"
  "$2"
  wait_log 10 "Recording stopped, transcribing..."
}

# What a desktop's key binding runs.
toggle_by_command() { "$CTL" dictation toggle >"$WORK/ctl.out" 2>&1 || fail "dictation toggle: $(cat "$WORK/ctl.out")"; }

# dictate_by_command WAV TEXT: a long recording started and stopped by `parlovoctl dictation
# toggle`, WAV played meanwhile; returns once the program has logged the delivery of TEXT.
dictate_by_command() {
  long_recording toggle_by_command toggle_by_command "$1"
  wait_pasted 30 "$2"
}

# history_texts: the texts of the stored history, one JSON string a line.
history_texts() {
  "$CTL" history export 2>/dev/null | "$PY" -c 'import json,sys; [print(json.dumps(e["text"], ensure_ascii=False)) for e in json.load(sys.stdin)]'
}
history_has_one() { [ "$(history_texts | wc -l)" = 1 ]; }

# wait_pasted SECONDS TEXT: the program logs the delivery of TEXT, by its length as it does
# unless the user asked for dictated text in the log.
wait_pasted() { wait_log "$1" "Transcript pasted: $("$PY" -c 'import sys; print(len(sys.argv[1]))' "$2") characters"; }

# start_scripted_server SERVER TEXT [OPTIONS...]: the scripted recognition server, saying
# TEXT and recording into $WORK/server.json; its address goes to RELAY.
start_scripted_server() {
  local server="$1" text="$2"
  shift 2
  "$server" --text "$text" --record "$WORK/server.json" "$@" >"$WORK/server.out" 2>&1 &
  desktop_track $!
  wait_for 20 grep -q '^URL ' "$WORK/server.out" || fail "recognition server: $(cat "$WORK/server.out")"
  RELAY=$(awk '/^URL / {print $2}' "$WORK/server.out")
}

# signed_in_with_scripted_server SERVER TEXT [OPTIONS...]: the development services, the
# scripted recognition server saying TEXT as the relay (start_scripted_server), and the demo
# user signed in earlier and past the onboarding: what a dictation test needs before it
# starts the program.
signed_in_with_scripted_server() {
  start_devservices
  start_scripted_server "$@"
  use_relay "$RELAY"
  login_demo
  "$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
}

# use_relay URL: the deployment settings from here on point the relay route at URL.
use_relay() {
  "$PY" -c 'import json,sys; s=json.load(open(sys.argv[1])); s["relayURL"]=sys.argv[2]; json.dump(s, open(sys.argv[3], "w"))' \
    "$PARLOVO_SETTINGS" "$1" "$WORK/scripted-settings.json"
  export PARLOVO_SETTINGS="$WORK/scripted-settings.json"
}
