# HTTPS on Qt Network, part of platform_qt.
target_sources(platform_qt PRIVATE ${PARLOVO_SOURCE_ROOT}/platform/qt/QtHttpClient.cpp)
