# Files and folders as the launcher uses them: path resolution, folder creation,
# moves, removal, links, listings and atomic writes. Portable POSIX code.
add_library(kobal_platform_files STATIC
  os/posix/file_manager.cpp)
target_link_libraries(kobal_platform_files PUBLIC kobal_platform_core PRIVATE kobal_warnings)
