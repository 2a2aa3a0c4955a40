# X11 back-ends of text delivery: typing with XTest/XKB, the workspace on EWMH and XRandR.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET GLOBAL xkbcommon)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET GLOBAL xrandr)
target_sources(platform_linux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/X11KeyboardSynth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Workspace.cpp
)
target_link_libraries(platform_linux PRIVATE PkgConfig::XKBCOMMON PkgConfig::XRANDR)
