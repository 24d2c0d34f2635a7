// The camera's PipeWire side: a video source node that drives its own graph, one frame
// published each time the stream gives one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct pw_thread_loop;
struct pw_stream;

namespace host::camera {

struct NodeFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool rgba = false;  // the stream's pixel order: RGBA, or else BGRA
};

class PipeWireNode {
 public:
  // Publishes the node `name` at `format`; throws std::runtime_error when PipeWire
  // cannot be reached.
  PipeWireNode(const char* name, const char* description, const NodeFormat& format);
  ~PipeWireNode();
  PipeWireNode(const PipeWireNode&) = delete;
  PipeWireNode& operator=(const PipeWireNode&) = delete;

  const NodeFormat& format() const { return format_; }
  // One frame of `format()`, rows `stride` bytes apart, to the client that reads the
  // node; dropped while no client reads or no buffer is free.
  void publish(const std::uint8_t* pixels, std::size_t stride);
  // Why the node failed, or empty while it works.
  std::string failure();

  // For the stream's events.
  void formatChosen();
  void stateChanged(int state, const char* error);

 private:
  NodeFormat format_;
  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  bool streaming_ = false;  // under the loop's lock
  std::string failure_;     // under the loop's lock
};

}  // namespace host::camera
