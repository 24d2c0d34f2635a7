# The plug-in's desktop services: running applications (the host watch), and the
# main queue, activation policy and windows (window hiding) on X11.

# libxcb, the display protocol's own client library; every program that talks to the
# display uses the connection and property helpers here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_library(kobal_platform_x11 STATIC
  desktop/x11/xcb_handles.cpp
  desktop/x11/display.cpp)
target_include_directories(kobal_platform_x11 PUBLIC desktop/x11)
target_link_libraries(kobal_platform_x11 PUBLIC PkgConfig::XCB kobal_platform_core
  PRIVATE kobal_warnings)

add_library(kobal_platform_desktop STATIC
  os/linux/running_application.cpp
  desktop/x11/main_queue.cpp
  desktop/x11/windows.cpp)
target_link_libraries(kobal_platform_desktop PUBLIC kobal_platform_core
  PRIVATE kobal_platform_x11 kobal_warnings)
