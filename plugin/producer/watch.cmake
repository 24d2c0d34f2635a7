target_sources(KobalFrames PRIVATE
  producer/parent_watch.cpp
  producer/watch_exports.cpp)
target_link_libraries(KobalFrames PRIVATE kobal_platform_desktop)
