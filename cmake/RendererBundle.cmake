# Renderer.app: the renderer bundle laid out as on macOS, which the host starts.
#   Contents/MacOS/renderer-launcher   the launcher (it finds the bundle from its own path)
#   Contents/MacOS/UnityPlayer         the engine stand-in
#   Contents/PlugIns/KobalFrames.so    the plug-in the player loads
set(KOBAL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Renderer.app" CACHE INTERNAL "")

set(contents "${KOBAL_BUNDLE_DIR}/Contents")
add_custom_target(renderer_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${contents}/MacOS" "${contents}/PlugIns"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:renderer-launcher> $<TARGET_FILE:UnityPlayer> "${contents}/MacOS/"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:KobalFrames> "${contents}/PlugIns/"
  DEPENDS renderer-launcher UnityPlayer KobalFrames
  COMMENT "Laying out Renderer.app")
if(NOT APPLE)
  # The runner also where the installed layout has it beside the bundle, so that the
  # kit finds it the same way in the build tree (the build's launcher runs
  # KOBAL_SANDBOX_RUNNER itself).
  get_filename_component(runner_folder "${CMAKE_BINARY_DIR}/${KOBAL_RUNNER_IN_PREFIX}" DIRECTORY)
  add_custom_command(TARGET renderer_bundle POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${runner_folder}"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${KOBAL_SANDBOX_RUNNER}"
      "${CMAKE_BINARY_DIR}/${KOBAL_RUNNER_IN_PREFIX}")
  add_dependencies(renderer_bundle sandbox-exec)
endif()

# `cmake --install` lays out the same bundle under the prefix, and the sandbox runner
# in the prefix's libexec/kobal (KOBAL_RUNNER_IN_PREFIX). The build's launcher runs the
# runner at KOBAL_SANDBOX_RUNNER; the installed one is built to run the installed
# runner, by its path relative to the launcher (launcher/CMakeLists.txt).
include(GNUInstallDirs)
if(APPLE)
  install(TARGETS renderer-launcher RUNTIME DESTINATION Renderer.app/Contents/MacOS)
else()
  install(TARGETS renderer-launcher-installed RUNTIME DESTINATION Renderer.app/Contents/MacOS)
endif()
install(TARGETS UnityPlayer RUNTIME DESTINATION Renderer.app/Contents/MacOS)
install(TARGETS KobalFrames LIBRARY DESTINATION Renderer.app/Contents/PlugIns)
if(NOT APPLE)
  install(TARGETS sandbox-exec RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kobal)
endif()
