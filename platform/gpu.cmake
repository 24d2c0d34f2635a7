# The GPU as the plug-in uses it. Every backend this system has is built in, and the
# one the engine's registry answers serves the plug-in (gpu/choose.cpp): Vulkan
# first, then the object tables. Portable: the registry lookup and the choice.
find_package(Threads REQUIRED)

add_library(kobal_platform_gpu STATIC
  engine/registry.cpp
  gpu/choose.cpp
  # backend: the C object tables (kobal/gpu_abi.h)
  gpu/standin/standin_gpu.cpp
  # backend: the engine's Vulkan device, every function loaded through the engine
  gpu/vulkan/vulkan_gpu.cpp
  gpu/vulkan/device_functions.cpp
  gpu/vulkan/staging_buffer.cpp
  gpu/vulkan/image_texture.cpp
  gpu/vulkan/copy_commands.cpp
  gpu/vulkan/completion_thread.cpp)
# The backends' own headers stay private to the layer.
target_include_directories(kobal_platform_gpu PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kobal_platform_gpu PUBLIC kobal_platform_core
  PRIVATE Threads::Threads kobal_warnings)

# The backends' own headers, for a benchmark that records exactly the plug-in's copy
# and names this target to say so.
add_library(kobal_platform_gpu_internal INTERFACE)
target_include_directories(kobal_platform_gpu_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kobal_platform_gpu_internal INTERFACE kobal_platform_gpu)
