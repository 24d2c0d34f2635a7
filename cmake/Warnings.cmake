# Warnings for the project's own targets; third-party headers come in as SYSTEM.
add_library(kobal_warnings INTERFACE)
target_compile_options(kobal_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wcast-align -Wunused -Wnull-dereference -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)

option(KOBAL_WARNINGS_AS_ERRORS "Fail the build on any warning of the project's own code" OFF)
if(KOBAL_WARNINGS_AS_ERRORS)
  target_compile_options(kobal_warnings INTERFACE -Werror)
endif()
