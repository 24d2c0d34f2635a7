# Files and folders as the launcher uses them: path resolution, folder creation,
# moves, removal, links, listings and atomic writes, by path or in an open folder.
# Portable POSIX code.
add_library(kobal_platform_files STATIC
  os/posix/folder_entries.cpp
  os/posix/file_manager.cpp
  os/posix/open_folder.cpp)
target_link_libraries(kobal_platform_files PUBLIC kobal_platform_core PRIVATE kobal_warnings)
