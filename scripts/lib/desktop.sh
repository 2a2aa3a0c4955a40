# Sourced by the test environments: a private PulseAudio with two virtual microphones.
# start_virtual_microphones RUNTIME_DIR WORK_DIR LOG
#   Starts pulseaudio (its process id goes to VMIC_PULSE_PID) with its socket in
#   RUNTIME_DIR/pulse, its files in WORK_DIR, and exports
#     PULSE_SERVER
#     PARLOVO_VMIC_SINK    play into this sink ...          (paplay -d "$PARLOVO_VMIC_SINK" f.wav)
#     PARLOVO_VMIC_SOURCE  ... to record from this source   (description "Virtual Microphone")
#     PARLOVO_PIPE_SOURCE  a bit-exact 16 kHz mono s16le source fed through
#     PARLOVO_PIPE_FILE    this FIFO
#   Returns non-zero when the server does not answer within 5 s.
# Clients hide .monitor sources, so the first microphone is a remap of a null sink's
# monitor; the second is a pipe source.
VMIC_PULSE_PID=""
start_virtual_microphones() {
  local runtime="$1" work="$2" log="$3"
  mkdir -p "$runtime/pulse"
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
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$work/pulse.pa" \
    --log-target=file:"$work/pulse.log" >>"$log" 2>&1 &
  VMIC_PULSE_PID=$!
  export PULSE_SERVER="unix:$runtime/pulse/native"
  local i
  for i in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.05; done
  pactl info >/dev/null 2>&1
}
