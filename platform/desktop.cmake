# The plug-in's desktop services: running applications (the host watch), and the
# main queue, activation policy and windows (window hiding), which the program that
# embeds the plug-in provides and the plug-in finds at run time.
add_library(kobal_platform_desktop STATIC
  os/linux/running_application.cpp
  desktop/standin/desktop.cpp)
target_link_libraries(kobal_platform_desktop PUBLIC kobal_platform_core
  PRIVATE kobal_warnings ${CMAKE_DL_LIBS})
