# The producer's files: room on disk for the mapped frame stream file, and the mark
# that names the process that made a file.
add_library(kobal_platform_producer_files STATIC
  os/linux/file_space.cpp
  os/linux/file_creator.cpp)
target_link_libraries(kobal_platform_producer_files PUBLIC kobal_platform_core
  PRIVATE kobal_warnings)
