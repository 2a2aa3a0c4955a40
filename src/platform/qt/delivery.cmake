# Qt back-end of text delivery: the clipboard.
target_sources(platform_qt PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QtClipboard.cpp)
