# The contract checks: the value model's checks, the control message and playback
# envelope validators and the host clock. An object library, so that the fuzz
# targets link exactly the code the plug-in does.
add_library(kobal_checks OBJECT
  checks/KobalFrameChecks.cpp
  checks/value_checks.cpp
  checks/control_message.cpp
  checks/playback_envelope.cpp
  checks/host_clock.cpp)
target_compile_definitions(kobal_checks PRIVATE KOBAL_BUILDING_PLUGIN)
target_include_directories(kobal_checks PRIVATE include ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kobal_checks PUBLIC kobal_json_reader PRIVATE kobal_warnings)

target_link_libraries(KobalFrames PRIVATE kobal_checks kobal_json_reader)
