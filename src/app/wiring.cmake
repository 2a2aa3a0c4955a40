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
add_executable(parlovo ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(parlovo PRIVATE app_base platform_qt Qt6::Widgets)
install(TARGETS parlovo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
