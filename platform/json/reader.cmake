# The project's JSON reader: strict RFC 8259 with an exact value model, for the
# contract checks, the engine stand-in and the host-side tools.
add_library(kobal_json_reader STATIC
  json/reader.cpp
  json/string_scan.cpp
  json/number.cpp
  json/value.cpp)
target_include_directories(kobal_json_reader PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kobal_json_reader PUBLIC kobal_platform_core PRIVATE kobal_warnings)
