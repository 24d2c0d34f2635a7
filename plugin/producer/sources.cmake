target_sources(KobalFrames PRIVATE
  producer/KobalFrameProducer.cpp
  producer/globals.cpp
  producer/writer.cpp
  producer/status.cpp
  producer/session.cpp
  producer/leftovers.cpp
  producer/render_event.cpp)
target_link_libraries(KobalFrames PRIVATE kobal_platform_producer_files kobal_platform_files)

# The frame copy on its own, so that its test links exactly the plug-in's code.
add_library(kobal_frame_copy OBJECT producer/frame_copy.cpp)
target_include_directories(kobal_frame_copy PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kobal_frame_copy PRIVATE kobal_warnings)
target_link_libraries(KobalFrames PRIVATE kobal_frame_copy)
