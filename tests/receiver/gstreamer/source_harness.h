// kobalframessrc under GStreamer's check harness, with a bus of its own for the
// element's errors, found through a private registry that holds the build's plug-in.
#pragma once

#include <gst/check/gstharness.h>

#include <chrono>
#include <string>

namespace test {

// Points GStreamer at the build's plug-in and a registry file in a private folder, and
// starts it; once per process, before any harness.
void startGStreamer();

class SourceHarness {
 public:
  // The element with `properties` set ("session-dir=... undo-flip=false").
  explicit SourceHarness(const std::string& properties);
  SourceHarness(const SourceHarness&) = delete;
  SourceHarness& operator=(const SourceHarness&) = delete;
  ~SourceHarness();

  void play() { gst_harness_play(harness_); }
  GstElement* element() const { return harness_->element; }
  // The next buffer, or null when none came within `timeout`; the caller unrefs it.
  GstBuffer* pull(std::chrono::milliseconds timeout);
  // The next buffer as soon as it comes (the harness gives up after a minute), for
  // measurements that the polling of pull() would blur.
  GstBuffer* next() { return gst_harness_pull(harness_); }
  // Whether an event of `type` came within `timeout` (earlier events of other types
  // are dropped); counts the gaps passed on the way.
  bool waitEvent(GstEventType type, std::chrono::milliseconds timeout);
  int gapsSeen() const { return gaps_; }
  // The text of the element's error, or empty when none came within `timeout`.
  std::string waitError(std::chrono::milliseconds timeout);
  // Whether a warning came within `timeout`.
  bool waitWarning(std::chrono::milliseconds timeout);

 private:
  GstHarness* harness_;
  GstBus* bus_;
  int gaps_ = 0;
};

}  // namespace test
