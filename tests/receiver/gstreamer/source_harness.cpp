/*
 * Runs one source element in a GStreamer check harness and turns its output into waits that end at
 * a deadline. Buffers and events come from the harness's queues through a shared polling loop,
 * while errors and warnings come from a separate bus attached to the element. startGStreamer() has
 * to run before a harness is built, since it sets where the plug-in is looked up.
 */
#include "source_harness.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// Takes before it checks the clock, so a timeout of zero still returns an item that is already
// queued.
template <typename Item>
Item* pollFor(std::chrono::milliseconds timeout, Item* (*take)(GstHarness*), GstHarness* h) {
  const auto limit = Clock::now() + timeout;
  for (;;) {
    if (Item* item = take(h)) return item;
    if (Clock::now() >= limit) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string messageText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, &debug);
  } else {
    gst_message_parse_warning(message, &error, &debug);
  }
  // The text is copied out before the error that owns it is freed.
  std::string text = error != nullptr ? error->message : "";
  g_clear_error(&error);
  g_free(debug);
  return text;
}

}  // namespace

void startGStreamer() {
  // The registry lives as long as the process; its folder goes with the process's end.
  static const std::unique_ptr<TempDir> folder = [] {
    auto dir = std::make_unique<TempDir>();
    ::setenv("GST_PLUGIN_PATH", KOBAL_GST_PLUGIN_DIR, 1);
    ::setenv("GST_REGISTRY", dir->file("registry.bin").c_str(), 1);
    // Plug-ins are scanned in this process: a sanitized build's plug-in loads only into
    // a program with the same sanitizer.
    ::setenv("GST_REGISTRY_FORK", "no", 1);
    // GStreamer reads the variables above while it initialises, so they must be set first.
    gst_init(nullptr, nullptr);
    // What GStreamer holds for the process's life goes before the leak check looks.
    std::atexit(gst_deinit);
    return dir;
  }();
  if (gst_element_factory_find("kobalframessrc") == nullptr) {
    throw std::runtime_error("kobalframessrc is not in " KOBAL_GST_PLUGIN_DIR);
  }
}

SourceHarness::SourceHarness(const std::string& properties)
    : harness_(gst_harness_new_parse(("kobalframessrc " + properties).c_str())),
      bus_(gst_bus_new()) {
  gst_element_set_bus(harness_->element, bus_);
  // A pipeline's clock, which runs, rather than the harness's test clock.
  gst_harness_use_systemclock(harness_);
}

SourceHarness::~SourceHarness() {
  // Teardown stops the element before this object gives up its own reference to the bus.
  gst_harness_teardown(harness_);
  gst_object_unref(bus_);
}

GstBuffer* SourceHarness::pull(std::chrono::milliseconds timeout) {
  return pollFor(timeout, gst_harness_try_pull, harness_);
}

bool SourceHarness::waitEvent(GstEventType type, std::chrono::milliseconds timeout) {
  const auto limit = Clock::now() + timeout;
  for (;;) {
    // One deadline covers all the events passed over: with 100 ms, an event after 30 ms leaves 70
    // for the next.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
    GstEvent* event =
        pollFor(std::max(left, std::chrono::milliseconds(0)), gst_harness_try_pull_event, harness_);
    if (event == nullptr) return false;
    const GstEventType got = GST_EVENT_TYPE(event);
    gst_event_unref(event);
    // Counted before the type is compared, so a gap that is itself awaited counts too.
    if (got == GST_EVENT_GAP) ++gaps_;
    if (got == type) return true;
  }
}

std::string SourceHarness::waitError(std::chrono::milliseconds timeout) {
  // The filtered pop discards other messages it meets, so a warning queued before the error is
  // lost to a later waitWarning().
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus_, GstClockTime(std::chrono::nanoseconds(timeout).count()), GST_MESSAGE_ERROR);
  if (message == nullptr) return {};
  std::string text = messageText(message);
  gst_message_unref(message);
  return text.empty() ? "(an error without a message)" : text;
}

bool SourceHarness::waitWarning(std::chrono::milliseconds timeout) {
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus_, GstClockTime(std::chrono::nanoseconds(timeout).count()), GST_MESSAGE_WARNING);
  if (message == nullptr) return false;
  gst_message_unref(message);
  return true;
}

}  // namespace test
