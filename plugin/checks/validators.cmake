target_sources(KobalFrames PRIVATE checks/KobalFrameChecks.cpp)
