# The rest of app (session controller, launch, menus) and the program, after the subsystems.
set(CMAKE_AUTOMOC ON)
add_executable(parlovo ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(parlovo PRIVATE app_base platform_qt Qt6::Widgets)
install(TARGETS parlovo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
