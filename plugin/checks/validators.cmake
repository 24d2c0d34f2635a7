# The contract checks: the value model's checks, the control message and playback
# envelope validators and the host clock.
target_sources(KobalFrames PRIVATE
  checks/KobalFrameChecks.cpp
  checks/value_checks.cpp
  checks/control_message.cpp
  checks/playback_envelope.cpp
  checks/host_clock.cpp)
target_link_libraries(KobalFrames PRIVATE kobal_json_reader)
