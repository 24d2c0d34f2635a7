/*
 * Opens an X11 window over XCB and keeps a converted copy of the last frame, so that an expose can
 * be repainted without the producer. Opening connects, checks the pixel format, fixes the window's
 * size and then creates and maps the window. After that the owner calls serve in a loop: it takes
 * pending updates, draws them through present and paint, and drains the event queue. A close
 * request or a lost connection sets a flag that stays set and ends the loop.
 */
#include "x11view/show_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace x11view {
namespace {

using platform::x11::internAtom;
using platform::x11::Reply;

std::optional<PixelFormat> formatOf(const platform::x11::Display& display) {
  const xcb_setup_t* setup = xcb_get_setup(display.connection.get());
  bool thirtyTwoBits = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
       xcb_format_next(&formats)) {
    // Depth counts the significant bits and bits_per_pixel the storage: depth 24 is commonly
    // stored in 32 bits, which the uint32_t pixels rely on.
    if (formats.data->depth == display.screen->root_depth) {
      thirtyTwoBits = formats.data->bits_per_pixel == 32;
    }
  }
  if (!thirtyTwoBits) return std::nullopt;
  for (auto depths = xcb_screen_allowed_depths_iterator(display.screen); depths.rem > 0;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
         xcb_visualtype_next(&visuals)) {
      const xcb_visualtype_t* visual = visuals.data;
      // The window is created with the root's visual and depth, so the root visual's masks are the
      // ones that matter.
      if (visual->visual_id != display.screen->root_visual) continue;
      if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
      const bool littleEndian = std::endian::native == std::endian::little;
      const bool serverLittle = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
      return PixelFormat{visual->red_mask, visual->green_mask, visual->blue_mask,
                         littleEndian != serverLittle};
    }
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ShowWindow> ShowWindow::open(const WindowLook& look, std::string& why) {
  std::optional<platform::x11::Display> display = platform::x11::connectDisplay(why);
  if (!display) return nullptr;
  const std::optional<PixelFormat> format = formatOf(*display);
  if (!format) {
    why = "the display's default visual is not 32-bit TrueColor";
    return nullptr;
  }
  std::unique_ptr<ShowWindow> window(
      new ShowWindow(std::move(*display), fitWithin(look.frameSize, kMostSide), *format));
  window->create(look);
  return window;
}

ShowWindow::ShowWindow(platform::x11::Display display, Size size, PixelFormat format)
    : display_(std::move(display)), size_(size), format_(format) {}

ShowWindow::~ShowWindow() {
  if (gc_ != XCB_NONE) xcb_free_gc(connection(), gc_);
  if (window_ != XCB_NONE) xcb_destroy_window(connection(), window_);
  // XCB buffers requests, so they are flushed here, while the connection is still open: `display_`
  // is destroyed after this body.
  xcb_flush(connection());
}

void ShowWindow::create(const WindowLook& look) {
  xcb_connection_t* c = connection();
  window_ = xcb_generate_id(c);
  const std::uint32_t values[] = {display_.screen->black_pixel,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, display_.screen->root, 0, 0,
                    static_cast<std::uint16_t>(size_.width),
                    static_cast<std::uint16_t>(size_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    display_.screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, window_, 0, nullptr);

  setTitle(look.title);
  // WM_CLASS is two strings in one property, instance then class, each ended by a NUL.
  std::string wmClass = look.instance;
  wmClass.push_back('\0');
  wmClass += look.className;
  wmClass.push_back('\0');
  platform::x11::replaceProperty8(c, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
  platform::x11::replaceProperty8(c, window_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING,
                                  platform::x11::machineName());
  platform::x11::replaceProperty32(c, window_, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                   {static_cast<std::uint32_t>(::getpid())});
  // Both atoms are kept because handleEvents compares them with incoming messages. Listing
  // WM_DELETE_WINDOW makes the window manager send a message instead of cutting the connection.
  protocols_ = internAtom(c, "WM_PROTOCOLS");
  deleteWindow_ = internAtom(c, "WM_DELETE_WINDOW");
  platform::x11::replaceProperty32(c, window_, protocols_, XCB_ATOM_ATOM, {deleteWindow_});
  // Mapped last, so that the window manager finds the properties in place when it first handles
  // the window.
  xcb_map_window(c, window_);
  xcb_flush(c);
}

void ShowWindow::setTitle(std::string_view title) {
  xcb_connection_t* c = connection();
  platform::x11::replaceProperty8(c, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  platform::x11::replaceProperty8(c, window_, internAtom(c, "_NET_WM_NAME"),
                                  internAtom(c, "UTF8_STRING"), title);
  xcb_flush(c);
}

void ShowWindow::present(const ImageView& frame) {
  // Each side is limited separately, which meets fitImage's rule that the size must not exceed the
  // image's. In a 512x288 window a 1920x1080 frame fills it, while a 100x100 frame is drawn
  // unscaled at the top left with black around it.
  const Size size{std::min(size_.width, frame.width), std::min(size_.height, frame.height)};
  const std::vector<std::uint32_t> fitted = fitImage(frame, size, format_);
  shown_.assign(std::size_t{size_.width} * size_.height, display_.screen->black_pixel);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    std::copy_n(fitted.data() + std::size_t{y} * size.width, size.width,
                shown_.data() + std::size_t{y} * size_.width);
  }
  paint();
}

void ShowWindow::paint() {
  // Empty before the first frame, and also when either side of the window is 0, so the division by
  // `rowBytes` below is never by zero.
  if (shown_.empty()) return;
  xcb_connection_t* c = connection();
  // Bands of rows, each within the longest request the server takes.
  const std::size_t rowBytes = std::size_t{size_.width} * 4;
  // The limit is counted in 4-byte units, and 64 bytes are held back for the request's header.
  // With a limit of 65535 units and rows of 2048 bytes, a band is 262076 / 2048 = 127 rows, so 288
  // rows go out as 127, 127 and 34.
  const std::size_t mostBytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
  const std::uint32_t bandRows =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, mostBytes / rowBytes));
  for (std::uint32_t y = 0; y < size_.height; y += bandRows) {
    const std::uint32_t rows = std::min(bandRows, size_.height - y);
    xcb_put_image(
        c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(size_.width),
        static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
        display_.screen->root_depth, static_cast<std::uint32_t>(rows * rowBytes),
        reinterpret_cast<const std::uint8_t*>(shown_.data() + std::size_t{y} * size_.width));
  }
  xcb_flush(c);
}

bool ShowWindow::handleEvents() {
  xcb_connection_t* c = connection();
  bool exposed = false;
  while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
    // The top bit marks events sent by another client, as a window manager's close message is;
    // unless it is masked off, that message would not match XCB_CLIENT_MESSAGE.
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE: exposed = true; break;
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        if (message->type == protocols_ && message->data.data32[0] == deleteWindow_) closed_ = true;
        break;
      }
      default: break;
    }
  }
  // Polling returns null both for an empty queue and for a broken connection, so the two are told
  // apart here. However many exposes were drained, one paint of the whole window answers them.
  if (xcb_connection_has_error(c) != 0) closed_ = true;
  if (exposed && !closed_) paint();
  return !closed_;
}

bool ShowWindow::serve(LatestImage& latest, std::chrono::milliseconds wait) {
  // Window events are not read during this wait, so `wait` also bounds how late an expose or a
  // close is noticed. `update` owns the pixels that its image points to and must outlive the call
  // to present.
  if (const std::optional<LatestImage::Update> update = latest.take(wait)) {
    if (update->title) setTitle(*update->title);
    if (update->bytes) present(update->image);
  }
  return handleEvents();
}

}  // namespace x11view
