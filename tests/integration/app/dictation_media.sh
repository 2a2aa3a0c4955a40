#!/usr/bin/env bash
# "Pause media while dictating" from end to end, with MPRIS test players on the session
# bus: a player that plays is paused while the program records and plays again after the
# stop; one the user had paused stays paused; one started during the recording keeps
# playing; one the user plays on and pauses again during the recording stays paused; one
# that goes away during the recording is forgotten, and the dictation is delivered as ever.
# Usage: dictation_media.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER MPRIS_TEST_PLAYER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
PLAYER="$4"
text="Music off while I speak."

# start_player NAME STATUS: a test player on this test's session bus; its status is in
# $WORK/NAME.state.
start_player() {
  "$PLAYER" --name "$1" --status "$2" --state "$WORK/$1.state" >"$WORK/$1.out" 2>&1 &
  STARTED+=($!)
  eval "PID_${1//[^a-z]/_}=$!"
  wait_for 10 grep -q READY "$WORK/$1.out" || fail "player $1: $(cat "$WORK/$1.out")"
}
status_of() { cat "$WORK/$1.state" 2>/dev/null; }
# player_call NAME METHOD: what the user's media keys or the player's buttons do.
player_call() {
  dbus-send --session --type=method_call --print-reply --dest="org.mpris.MediaPlayer2.$1" /org/mpris/MediaPlayer2 \
    "org.mpris.MediaPlayer2.Player.$2" >/dev/null || fail "$2 on $1"
}
# position_of NAME: the player's position in microseconds.
position_of() {
  dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$1" /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Position | awk '/int64/ {print $3}'
}
# position_over NAME MICROSECONDS: the player has played beyond that.
position_over() { local us; us=$(position_of "$1"); [ -n "$us" ] && [ "$us" -gt "$2" ]; }
is_status() { [ "$(status_of "$1")" = "$2" ]; }
expect_status() { wait_for 10 is_status "$1" "$2" || fail "$1 is $(status_of "$1"), not $2 $3"; }

signed_in_with_scripted_server "$SERVER" "$text"
"$CTL" defaults write audio.pauseMedia -bool true || fail "defaults write"
speech_wav "music off while I speak" "$WORK/speech.wav"
start_player music Playing
start_player podcast Paused
start_player radio Playing
start_player film Playing
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"
out="$WORK/terminal.txt"
open_terminal "$out"

double_tap_control
wait_log 10 "Recording started (long mode)"
expect_status music Paused "during the recording"
expect_status radio Paused "during the recording"
expect_status film Paused "during the recording"
is_status podcast Paused || fail "the paused podcast is $(status_of podcast)"
# Meanwhile: a video starts playing, and the radio player quits.
start_player video Playing
kill "$PID_radio"
# The user watches on for a while, then pauses the film again.
paused_at=$(position_of film)
player_call film Play
wait_for 10 position_over film $((paused_at + 2500000)) || fail "the film does not play"
player_call film Pause
wait_log 30 "WebSocket connected"
play_into_microphone "$WORK/speech.wav"
tap_control
wait_log 10 "Recording stopped, transcribing..."

expect_status music Playing "after the recording"
wait_pasted 30 "$text"
is_status podcast Paused || fail "the podcast the user paused is $(status_of podcast) after the recording"
is_status video Playing || fail "the video started meanwhile is $(status_of video)"
is_status film Paused || fail "the film the user paused again is $(status_of film)"
printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\""
log_has "Media resumed after dictating: org.mpris.MediaPlayer2.music" || fail "no resume logged"
! log_has "org.mpris.MediaPlayer2.radio" || log_has "Media paused while dictating: org.mpris.MediaPlayer2.radio" \
  || fail "the radio player"
! grep -qi "error" "$WORK/parlovo.out" || fail "errors in the output: $(grep -i error "$WORK/parlovo.out")"
echo "PASS"
