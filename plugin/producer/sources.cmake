target_sources(KobalFrames PRIVATE
  producer/KobalFrameProducer.cpp
  producer/globals.cpp
  producer/writer.cpp
  producer/status.cpp
  producer/session.cpp
  producer/render_event.cpp)
