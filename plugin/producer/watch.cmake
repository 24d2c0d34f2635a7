target_sources(KobalFrames PRIVATE producer/watch_exports.cpp)
