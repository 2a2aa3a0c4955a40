# Keyboard platform files of the hotkeys subsystem.
# The key-code table is plain C++ (the preferences window uses it too); the monitor needs X11.
target_sources(platform_linux_base PRIVATE ${PARLOVO_SOURCE_ROOT}/platform/linux/MacKeyCodes.cpp)
target_sources(platform_linux PRIVATE ${PARLOVO_SOURCE_ROOT}/platform/linux/X11KeyboardMonitor.cpp)
