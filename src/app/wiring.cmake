# The rest of app (session controller, launch, menus) and the program, after the subsystems.

# The application logic: plain C++ over the subsystems' interfaces (headers only here), so
# it builds and is tested before and without their implementations.
add_library(app STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/app/AppDelegate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/OrderedWorker.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/RepeatingTimer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/SignInCoordinator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/StatusMenuController.cpp
)
target_link_libraries(app PUBLIC app_base app_status platform)

set(CMAKE_AUTOMOC ON)
# The program: the composition root with the real implementations.
add_executable(parlovo
  ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/ParlovoApplication.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/QtAlertPresenter.cpp
)
target_link_libraries(parlovo PRIVATE app ui app_status hotkeys audio recognition delivery account history
  platform_linux platform_qt Qt6::Widgets)
foreach(lib overlay preferences)
  if(TARGET ${lib})
    target_link_libraries(parlovo PRIVATE ${lib})
  endif()
endforeach()
install(TARGETS parlovo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry that registers the "parlovo" address scheme.
set(PARLOVO_EXEC parlovo)
configure_file(${PARLOVO_SOURCE_ROOT}/../resources/parlovo.desktop.in ${CMAKE_BINARY_DIR}/parlovo.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/parlovo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
