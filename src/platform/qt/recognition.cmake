# The WebSocket client of the recognition connection, on Qt WebSockets.
target_sources(platform_qt PRIVATE
  ${PARLOVO_SOURCE_ROOT}/platform/qt/QtWebSocketClient.cpp
)
