# Renderer.app: the renderer bundle laid out as on macOS, which the host starts.
#   Contents/MacOS/renderer-launcher   the launcher (it finds the bundle from its own path)
#   Contents/MacOS/UnityPlayer         the engine stand-in
#   Contents/PlugIns/KobalFrames.so    the plug-in the player loads
#   Contents/Frameworks/               the desktop stand-in the player links
set(KOBAL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Renderer.app" CACHE INTERNAL "")

# The player finds the desktop library beside it in the bundle, and in the build tree
# next to its own build folder; nothing outside the bundle is needed once sandboxed.
set_target_properties(UnityPlayer PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/../Frameworks;$ORIGIN/../desktop")

set(contents "${KOBAL_BUNDLE_DIR}/Contents")
add_custom_target(renderer_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory
    "${contents}/MacOS" "${contents}/PlugIns" "${contents}/Frameworks"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:renderer-launcher> $<TARGET_FILE:UnityPlayer> "${contents}/MacOS/"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:KobalFrames> "${contents}/PlugIns/"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kobal_desktop> "${contents}/Frameworks/"
  DEPENDS renderer-launcher UnityPlayer KobalFrames kobal_desktop
  COMMENT "Laying out Renderer.app")

# `cmake --install` lays out the same bundle under the prefix, and the sandbox runner
# in the prefix's libexec/kobal. The launcher runs the runner at KOBAL_SANDBOX_RUNNER,
# fixed when it is built: an installed renderer that is to run the installed runner is
# configured with -DKOBAL_SANDBOX_RUNNER=<prefix>/libexec/kobal/sandbox-exec.
include(GNUInstallDirs)
install(TARGETS renderer-launcher UnityPlayer RUNTIME DESTINATION Renderer.app/Contents/MacOS)
install(TARGETS KobalFrames LIBRARY DESTINATION Renderer.app/Contents/PlugIns)
install(TARGETS kobal_desktop LIBRARY DESTINATION Renderer.app/Contents/Frameworks)
if(NOT APPLE)
  install(TARGETS sandbox-exec RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kobal)
endif()
