# shellcheck shell=bash
# The pieces of a test desktop, for scripts/test-env, scripts/test-env-wayland and the
# integration tests (sourced). Each piece is started here only; every process started is
# tracked by its process id and ended by it, newest first, when the script exits.
#
#   desktop_init WORK [KEEP_VARIABLE]  WORK is this run's folder; at exit the tracked
#                                      processes end and WORK goes (it stays, and is named,
#                                      when the variable KEEP_VARIABLE is set)
#                                      (desktop_exit_hook, when defined, runs first)
#   desktop_track PID...               ends these with the others
#   desktop_stop_all                   ends every tracked process now
#   desktop_run COMMAND...             runs COMMAND as the desktop's user (DESKTOP_RUN, an
#                                      array: empty for ourselves), on its session bus
#   desktop_spawn LOG COMMAND...       the same in the background, output to LOG, tracked;
#                                      its process id (the command's own) goes to DESKTOP_PID
#   wait_for SECONDS COMMAND...        polls COMMAND every 0.05 s until it succeeds
#   fail MESSAGE...                    says "$DESKTOP_FAIL_PREFIX: MESSAGE", calls
#                                      desktop_fail_hook when defined, shows the end of
#                                      $DESKTOP_LOG when set, exits with $DESKTOP_FAIL_STATUS
#   desktop_start_bus SOCKET           a private session bus; exports DBUS_SESSION_BUS_ADDRESS
#                                      (with DESKTOP_BUS_ACTIVATION=no it starts no service
#                                      on demand: a name is there only once its program runs)
#   desktop_start_keyring [VAR=VALUE...]  an unlocked gnome-keyring (secrets only) on that bus,
#                                      with these variables set for it (its own folders); its
#                                      process id goes to DESKTOP_KEYRING_PID
#   desktop_start_xvfb GEOMETRY [ARG...]  an Xvfb on a free display number; exports DISPLAY
#   start_virtual_microphones RUNTIME_DIR WORK_DIR LOG
#     a private PulseAudio (its socket in RUNTIME_DIR/pulse, its files in WORK_DIR) with two
#     virtual microphones; exports
#       PULSE_SERVER
#       PARLOVO_VMIC_SINK    play into this sink ...          (paplay -d "$PARLOVO_VMIC_SINK" f.wav)
#       PARLOVO_VMIC_SOURCE  ... to record from this source   (description "Virtual Microphone")
#       PARLOVO_PIPE_SOURCE  a bit-exact 16 kHz mono s16le source fed through
#       PARLOVO_PIPE_FILE    this FIFO
#     Clients hide .monitor sources, so the first microphone is a remap of a null sink's
#     monitor; the second is a pipe source.
# Each start function returns non-zero when its piece did not come up in time (15 s for the
# bus and the keyring, 5 s for the sound server, as before; a loaded machine is slow).
# What it started is still tracked.

DESKTOP_PIDS=()
DESKTOP_WORK=""
DESKTOP_KEEP=""
DESKTOP_RUN=()
DESKTOP_FAIL_PREFIX=${DESKTOP_FAIL_PREFIX:-FAIL}
DESKTOP_FAIL_STATUS=${DESKTOP_FAIL_STATUS:-1}
DESKTOP_LOG=${DESKTOP_LOG:-}

desktop_track() { DESKTOP_PIDS+=("$@"); }

desktop_stop_all() {
  local i
  # Safe under set -e: a process may have ended already.
  for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do kill "${DESKTOP_PIDS[$i]}" 2>/dev/null || true; done
  for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
    for _ in $(seq 50); do kill -0 "${DESKTOP_PIDS[$i]}" 2>/dev/null || break; sleep 0.05; done
    kill -9 "${DESKTOP_PIDS[$i]}" 2>/dev/null || true
  done
  DESKTOP_PIDS=()
}

desktop_exit() {
  if declare -F desktop_exit_hook >/dev/null; then desktop_exit_hook; fi
  desktop_stop_all
  [ -n "$DESKTOP_WORK" ] || return 0
  if [ -n "$DESKTOP_KEEP" ] && [ -n "${!DESKTOP_KEEP:-}" ]; then
    echo "kept $DESKTOP_WORK" >&2
  else
    rm -rf "$DESKTOP_WORK"
  fi
}

desktop_init() {
  DESKTOP_WORK="$1"
  DESKTOP_KEEP="${2:-}"
  trap desktop_exit EXIT
}

desktop_run() { "${DESKTOP_RUN[@]}" env DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" "$@"; }

# Not a backgrounded function: that would be a subshell whose id is not the command's, and
# ending it would leave the command running.
DESKTOP_PID=""
DESKTOP_KEYRING_PID=""
desktop_spawn() {
  local log="$1"
  shift
  "${DESKTOP_RUN[@]}" env DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" "$@" >>"$log" 2>&1 &
  DESKTOP_PID=$!
  desktop_track "$DESKTOP_PID"
}

wait_for() {
  local seconds="$1" i
  shift
  for ((i = 0; i < seconds * 20; i++)); do "$@" && return 0; sleep 0.05; done
  "$@"
}

fail() {
  echo "$DESKTOP_FAIL_PREFIX: $*" >&2
  if declare -F desktop_fail_hook >/dev/null; then desktop_fail_hook; fi
  if [ -n "$DESKTOP_LOG" ] && [ -f "$DESKTOP_LOG" ]; then tail -n 20 "$DESKTOP_LOG" >&2; fi
  exit "$DESKTOP_FAIL_STATUS"
}

desktop_start_bus() {
  local socket="$1" config=(--session)
  if [ "${DESKTOP_BUS_ACTIVATION:-yes}" = no ]; then
    # The session configuration without its service folders.
    cat >"$socket.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
    config=(--config-file="$socket.conf")
  fi
  desktop_spawn "${DESKTOP_LOG:-/dev/null}" dbus-daemon "${config[@]}" --nofork --nopidfile --address="unix:path=$socket"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
  wait_for 15 test -S "$socket"
}

desktop_bus_has() {
  desktop_run dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:"$1" 2>/dev/null | grep -q 'boolean true'
}

desktop_start_keyring() {
  # It needs a non-empty password on standard input, or it tries to open a prompt.
  "${DESKTOP_RUN[@]}" env DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" "$@" \
    gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf x) >>"${DESKTOP_LOG:-/dev/null}" 2>&1 &
  DESKTOP_KEYRING_PID=$!
  desktop_track "$DESKTOP_KEYRING_PID"
  wait_for 15 desktop_bus_has org.freedesktop.secrets
}

desktop_start_xvfb() {
  local geometry="$1" fd number=""
  shift
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "$geometry" -nolisten tcp -noreset "$@" >>"${DESKTOP_LOG:-/dev/null}" 2>&1 &
  desktop_track $!
  read -r -t 10 number <&"$fd" || true
  exec {fd}>&-
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
}

start_virtual_microphones() {
  local runtime="$1" work="$2" log="$3"
  desktop_run mkdir -p "$runtime/pulse"
  export PARLOVO_VMIC_SINK=parlovo_vmic_sink PARLOVO_VMIC_SOURCE=parlovo_vmic
  export PARLOVO_PIPE_SOURCE=parlovo_pipemic PARLOVO_PIPE_FILE="$work/pipemic.fifo"
  cat >"$work/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native
load-module module-null-sink sink_name=$PARLOVO_VMIC_SINK rate=48000 channels=2 sink_properties=device.description=Virtual_Speaker
load-module module-remap-source master=$PARLOVO_VMIC_SINK.monitor source_name=$PARLOVO_VMIC_SOURCE master_channel_map=front-left,front-right channel_map=front-left,front-right source_properties="device.description='Virtual Microphone' device.form_factor=internal device.bus=pci"
load-module module-pipe-source source_name=$PARLOVO_PIPE_SOURCE file=$PARLOVO_PIPE_FILE format=s16le rate=16000 channels=1 source_properties="device.description='Pipe Microphone' device.bus=usb"
set-default-sink $PARLOVO_VMIC_SINK
set-default-source $PARLOVO_VMIC_SOURCE
PA
  desktop_spawn "$log" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$work/pulse.pa" \
    --log-target=file:"$work/pulse.log"
  export PULSE_SERVER="unix:$runtime/pulse/native"
  wait_for 5 desktop_run PULSE_SERVER="$PULSE_SERVER" pactl info >/dev/null 2>&1
}
