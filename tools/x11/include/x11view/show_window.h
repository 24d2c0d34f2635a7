// A top-level window that shows frames, on the display that DISPLAY names. It belongs
// to the thread that opened it. It carries its title (WM_NAME and _NET_WM_NAME),
// WM_CLASS, WM_CLIENT_MACHINE and _NET_WM_PID as a desktop expects of an application's
// window, and asks to be told rather than killed when the person closes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display.h"
#include "x11view/fit_image.h"
#include "x11view/latest_image.h"

namespace x11view {

// What the window shows of itself to the desktop, and the frames it is made for.
struct WindowLook {
  std::string title;
  std::string instance;   // WM_CLASS: the program's name
  std::string className;  // WM_CLASS: the application's class
  Size frameSize;         // the frames it will show; the window fits them in kMostSide
};

class ShowWindow {
 public:
  static constexpr std::uint32_t kMostSide = 512;

  // The window, mapped; null with the reason in `why` when there is no display or it
  // offers no 32-bit TrueColor visual.
  static std::unique_ptr<ShowWindow> open(const WindowLook& look, std::string& why);
  ShowWindow(const ShowWindow&) = delete;
  ShowWindow& operator=(const ShowWindow&) = delete;
  ~ShowWindow();

  xcb_window_t id() const { return window_; }
  Size size() const { return size_; }

  // Fits the frame to the window and draws it; it is drawn again when exposed.
  void present(const ImageView& frame);
  void setTitle(std::string_view title);
  // Repaints what was exposed and notes a close; false once the person has closed
  // the window or the display has gone.
  bool handleEvents();
  // Waits up to `wait` for a newer frame or title from `latest` and shows it, then
  // handles events; false as for handleEvents.
  bool serve(LatestImage& latest, std::chrono::milliseconds wait);

 private:
  ShowWindow(platform::x11::Display display, Size size, PixelFormat format);
  void create(const WindowLook& look);
  void paint();
  xcb_connection_t* connection() const { return display_.connection.get(); }

  platform::x11::Display display_;
  Size size_;
  PixelFormat format_;
  xcb_window_t window_ = XCB_NONE;
  xcb_gcontext_t gc_ = XCB_NONE;
  xcb_atom_t protocols_ = XCB_ATOM_NONE;
  xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
  std::vector<std::uint32_t> shown_;  // the window's pixels, in the display's format
  bool closed_ = false;
};

}  // namespace x11view
