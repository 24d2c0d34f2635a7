/*
 * Offers raw video frames to PipeWire through one output stream, run by a thread loop that the
 * node owns. The constructor connects the stream with a single fixed format; once a reader settles
 * on it, `formatChosen` answers with the buffer layout, and `publish` copies frames in while the
 * stream is streaming. The loop's thread delivers the events and another thread calls `publish`
 * and `failure`, so `streaming_` and `failure_` are shared under the loop's lock. Later failures
 * are not thrown but kept in `failure_` for the caller to poll.
 */
#include "pipewire_node.h"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/format.h>
#include <spa/param/param.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <cstring>
#include <stdexcept>

namespace host::camera {
namespace {

constexpr std::uint32_t kBytesPerPixel = 4;

// The loop's lock for a scope: the stream is touched from the frames' thread too.
class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  // Unlocks on every way out of the scope, so `publish` can return early; a copy would unlock
  // twice, hence no copying.
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

// Packed rows, without padding: 1920 x 1080 gives 7680 bytes a row and 8294400 a frame.
std::uint32_t rowBytes(const NodeFormat& f) { return f.width * kBytesPerPixel; }
std::uint32_t frameBytes(const NodeFormat& f) { return rowBytes(f) * f.height; }

// The one format the node offers: the stream's own, frames as they come.
const spa_pod* formatParam(spa_pod_builder& b, const NodeFormat& f) {
  spa_pod_frame object{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_id(&b, f.rgba ? SPA_VIDEO_FORMAT_RGBA : SPA_VIDEO_FORMAT_BGRA);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_rectangle(&b, f.width, f.height);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_fraction(&b, 0, 1);  // variable: a frame when the renderer publishes one
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Buffers of one frame each, rows packed.
const spa_pod* buffersParam(spa_pod_builder& b, const NodeFormat& f) {
  spa_pod_frame object{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  spa_pod_frame choice{};
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
  // A range lists its default first, then its bounds: 4 buffers preferred, from 2 to 8 accepted.
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_int(&b, 4);
  spa_pod_builder_int(&b, 2);
  spa_pod_builder_int(&b, 8);
  spa_pod_builder_pop(&b, &choice);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
  spa_pod_builder_int(&b, 1);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
  spa_pod_builder_int(&b, static_cast<std::int32_t>(frameBytes(f)));
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
  spa_pod_builder_int(&b, static_cast<std::int32_t>(rowBytes(f)));
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  static_cast<PipeWireNode*>(data)->stateChanged(state, error);
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
  // A null param means the format was cleared, which needs no buffers.
  if (id == SPA_PARAM_Format && param != nullptr) static_cast<PipeWireNode*>(data)->formatChosen();
}

pw_stream_events streamEvents() {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = onStateChanged;
  events.param_changed = onParamChanged;
  return events;
}

// Static because the stream keeps a pointer to this table rather than a copy.
const pw_stream_events kEvents = streamEvents();

}  // namespace

PipeWireNode::PipeWireNode(const char* name, const char* description, const NodeFormat& format)
    : format_(format) {
  pw_init(nullptr, nullptr);
  loop_ = pw_thread_loop_new("palvendeck-camera", nullptr);
  if (loop_ == nullptr || pw_thread_loop_start(loop_) < 0) {
    // The destructor does not run when a constructor throws, so the loop and `pw_init` are undone
    // by hand here.
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
    pw_deinit();
    throw std::runtime_error("cannot start PipeWire's loop");
  }
  // The loop's thread is already running; holding its lock keeps events from reaching a half-built
  // node.
  LoopLock lock(loop_);
  pw_properties* properties =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                        PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_CLASS, "Video/Source",
                        PW_KEY_NODE_NAME, name, PW_KEY_NODE_DESCRIPTION, description, nullptr);
  stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), name, properties, &kEvents, this);
  std::uint8_t buffer[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  // The pod lies inside `buffer`, so both must live until the connect call returns.
  const spa_pod* params[] = {formatParam(b, format_)};
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
  if (stream_ == nullptr ||
      pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    failure_ = "cannot reach PipeWire";
  }
}

PipeWireNode::~PipeWireNode() {
  {
    // The lock's scope ends before the loop is stopped: stopping waits for the loop's thread,
    // which may itself need the lock to finish.
    LoopLock lock(loop_);
    if (stream_ != nullptr) pw_stream_destroy(stream_);
  }
  pw_thread_loop_stop(loop_);
  pw_thread_loop_destroy(loop_);
  pw_deinit();
}

// Runs from the stream's event, with the loop's lock already held. The chosen format is not read,
// since only `format_` was offered.
void PipeWireNode::formatChosen() {
  std::uint8_t buffer[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  const spa_pod* params[] = {buffersParam(b, format_)};
  pw_stream_update_params(stream_, params, 1);
}

void PipeWireNode::stateChanged(int state, const char* error) {
  streaming_ = state == PW_STREAM_STATE_STREAMING;
  if (state == PW_STREAM_STATE_ERROR) {
    failure_ = std::string("PipeWire: ") + (error != nullptr ? error : "the stream failed");
  } else if (state == PW_STREAM_STATE_UNCONNECTED && failure_.empty()) {
    failure_ = "PipeWire closed the stream";
  }
}

std::string PipeWireNode::failure() {
  LoopLock lock(loop_);
  return failure_;
}

void PipeWireNode::publish(const std::uint8_t* pixels, std::size_t stride) {
  LoopLock lock(loop_);
  // Also covers a stream that was never created: no event then sets `streaming_`, so `stream_` is
  // not touched while null.
  if (!streaming_) return;
  pw_buffer* taken = pw_stream_dequeue_buffer(stream_);
  if (taken == nullptr) return;
  spa_buffer* out = taken->buffer;
  const std::uint32_t row = rowBytes(format_);
  const std::uint32_t size = frameBytes(format_);
  spa_data* data = out->n_datas > 0 ? &out->datas[0] : nullptr;
  const bool fits =
      data != nullptr && data->data != nullptr && data->chunk != nullptr && data->maxsize >= size;
  if (fits) {
    auto* into = static_cast<std::uint8_t*>(data->data);
    for (std::uint32_t y = 0; y < format_.height; ++y) {
      // Source rows may be padded, the node's are not: with a width of 100 and a stride of 512,
      // row 2 is read at byte 1024 and written at byte 800.
      std::memcpy(into + std::size_t{y} * row, pixels + y * stride, row);
    }
    data->chunk->offset = 0;
    data->chunk->size = size;
    data->chunk->stride = static_cast<std::int32_t>(row);
    data->chunk->flags = SPA_CHUNK_FLAG_NONE;
  } else if (data != nullptr && data->chunk != nullptr) {
    data->chunk->size = 0;  // a buffer the frame does not fit goes back empty
    data->chunk->flags = SPA_CHUNK_FLAG_CORRUPTED;
  }
  // Queued back whether filled or not, because a buffer kept here would be lost to the stream's
  // small pool.
  pw_stream_queue_buffer(stream_, taken);
  // As the graph's driver, the node must start the cycle that delivers the frame; when another
  // node drives, that one sets the pace.
  if (fits && pw_stream_is_driving(stream_)) pw_stream_trigger_process(stream_);
}

}  // namespace host::camera
