# The sound player on the PulseAudio client API.
target_sources(platform_linux PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PulseSoundPlayer.cpp)
