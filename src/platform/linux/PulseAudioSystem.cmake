# AudioSystem on the PulseAudio client API (also served by PipeWire), part of platform_linux.
target_sources(platform_linux PRIVATE
  ${PARLOVO_SOURCE_ROOT}/platform/linux/PulseAudioSystem.cpp)
