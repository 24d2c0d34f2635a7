target_sources(KobalFrames PRIVATE checks/isolation_probe.cpp)
