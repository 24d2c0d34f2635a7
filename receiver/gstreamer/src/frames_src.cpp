#include "frames_src.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "frame_source.h"

namespace receiver::gstreamer {
namespace {

using std::chrono::milliseconds;

constexpr guint kDefaultStreamTimeoutMs = 30000;
constexpr guint kDefaultStallLimitMs = 1000;
// How often a quiet stream's status is looked at: the granularity of the gaps sent
// while the presentation is hidden.
constexpr milliseconds kQuietLook{100};
// A frame reaches the pipeline a read and a copy after its publication: at 2048 x 2048
// a few milliseconds, more on a busy machine.
constexpr GstClockTime kLatency = 20 * GST_MSECOND;
// A change of the wall clock against the pipeline's clock beyond this is a step of the
// wall clock (the frames' timestamps are wall-clock times), not drift.
constexpr GstClockTimeDiff kClockStep = 50 * GST_MSECOND;

enum Property { kSessionDir = 1, kStreamTimeout, kUndoFlip, kStallLimit };

GstClockTimeDiff wallClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return GstClockTimeDiff{now.tv_sec} * GST_SECOND + now.tv_nsec;
}

// What the element keeps; the GObject instance only points at it.
struct SourceState {
  // Properties, under the object's lock.
  std::string sessionDir;
  guint streamTimeoutMs = kDefaultStreamTimeoutMs;
  bool undoFlip = true;
  guint stallLimitMs = kDefaultStallLimitMs;

  // The streaming thread's, between start and stop.
  std::atomic<bool> stopping{false};
  std::optional<FrameSource> source;
  GstCaps* caps = nullptr;  // fixed once the descriptor is read
  bool upright = true;
  bool anyBuffer = false;
  bool stallReported = false;
  std::uint64_t framesSkipped = 0;
  std::optional<GstClockTimeDiff> wallToClock;  // pipeline clock minus wall clock
  GstClockTime position = 0;                    // running time up to which time was told
  GstClockTime lastPts = GST_CLOCK_TIME_NONE;

  void reset() {
    source.reset();
    gst_clear_caps(&caps);
    anyBuffer = stallReported = false;
    framesSkipped = 0;
    wallToClock.reset();
    position = 0;
    lastPts = GST_CLOCK_TIME_NONE;
  }
};

}  // namespace
}  // namespace receiver::gstreamer

using receiver::gstreamer::SourceState;

struct _KobalFramesSrc {
  GstPushSrc parent;
  SourceState* state;
};

// GObject's type registration casts its functions the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(KobalFramesSrc, kobal_frames_src, GST_TYPE_PUSH_SRC)
#pragma GCC diagnostic pop

namespace receiver::gstreamer {
namespace {

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) { BGRA, RGBA }, width = (int) [ 1, 2048 ], "
                    "height = (int) [ 1, 2048 ], framerate = (fraction) 0/1, "
                    "max-framerate = (fraction) [ 0/1, MAX ]"));

SourceState& stateOf(gpointer object) { return *KOBAL_FRAMES_SRC(object)->state; }

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  SourceState& s = stateOf(object);
  GST_OBJECT_LOCK(object);
  switch (id) {
    case kSessionDir: {
      const gchar* text = g_value_get_string(value);
      s.sessionDir = text != nullptr ? text : "";
      break;
    }
    case kStreamTimeout: s.streamTimeoutMs = g_value_get_uint(value); break;
    case kUndoFlip: s.undoFlip = g_value_get_boolean(value) != FALSE; break;
    case kStallLimit: s.stallLimitMs = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
  }
  GST_OBJECT_UNLOCK(object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  SourceState& s = stateOf(object);
  GST_OBJECT_LOCK(object);
  switch (id) {
    case kSessionDir: g_value_set_string(value, s.sessionDir.c_str()); break;
    case kStreamTimeout: g_value_set_uint(value, s.streamTimeoutMs); break;
    case kUndoFlip: g_value_set_boolean(value, s.undoFlip ? TRUE : FALSE); break;
    case kStallLimit: g_value_set_uint(value, s.stallLimitMs); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
  }
  GST_OBJECT_UNLOCK(object);
}

void finalize(GObject* object) {
  KobalFramesSrc* self = KOBAL_FRAMES_SRC(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(kobal_frames_src_parent_class)->finalize(object);
}

gboolean start(GstBaseSrc* base) {
  SourceState& s = stateOf(base);
  s.reset();
  GST_OBJECT_LOCK(base);
  const bool named = !s.sessionDir.empty();
  GST_OBJECT_UNLOCK(base);
  if (!named) {
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("No session directory given"),
                      ("set the \"session-dir\" property"));
    return FALSE;
  }
  return TRUE;
}

gboolean stop(GstBaseSrc* base) {
  stateOf(base).reset();
  return TRUE;
}

gboolean unlock(GstBaseSrc* base) {
  stateOf(base).stopping.store(true);
  return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
  stateOf(base).stopping.store(false);
  return TRUE;
}

GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter) {
  SourceState& s = stateOf(base);
  GST_OBJECT_LOCK(base);
  GstCaps* caps = s.caps != nullptr ? gst_caps_ref(s.caps)
                                    : gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
  GST_OBJECT_UNLOCK(base);
  if (filter != nullptr) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

// The caps come from the descriptor, which the first create reads: until then there is
// nothing to agree on.
gboolean negotiate(GstBaseSrc* base) {
  SourceState& s = stateOf(base);
  GST_OBJECT_LOCK(base);
  const bool known = s.caps != nullptr;
  GST_OBJECT_UNLOCK(base);
  return known ? GST_BASE_SRC_CLASS(kobal_frames_src_parent_class)->negotiate(base) : TRUE;
}

gboolean query(GstBaseSrc* base, GstQuery* q) {
  if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY) {
    gst_query_set_latency(q, TRUE, kLatency, GST_CLOCK_TIME_NONE);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(kobal_frames_src_parent_class)->query(base, q);
}

// Buffers come from a pool, which downstream offers or the element makes: a frame of
// megabytes in fresh memory costs its page faults on every copy.
gboolean decideAllocation(GstBaseSrc* base, GstQuery* q) {
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(q, &caps, nullptr);
  GstVideoInfo info;
  // Before the descriptor is read there are no caps, and nothing to allocate yet.
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) {
    return GST_BASE_SRC_CLASS(kobal_frames_src_parent_class)->decide_allocation(base, q);
  }
  GstBufferPool* pool = nullptr;
  guint size = 0, min = 0, max = 0;
  const bool offered = gst_query_get_n_allocation_pools(q) > 0;
  if (offered) gst_query_parse_nth_allocation_pool(q, 0, &pool, &size, &min, &max);
  if (pool == nullptr) pool = gst_video_buffer_pool_new();
  // Whatever downstream proposed, a buffer holds a whole frame.
  size = std::max(size, guint(info.size));
  if (offered) {
    gst_query_set_nth_allocation_pool(q, 0, pool, size, min, max);
  } else {
    gst_query_add_allocation_pool(q, pool, size, min, max);
  }
  gst_object_unref(pool);
  return GST_BASE_SRC_CLASS(kobal_frames_src_parent_class)->decide_allocation(base, q);
}

GstFlowReturn failed(GstBaseSrc* base, const std::string& why) {
  GST_ELEMENT_ERROR(base, RESOURCE, READ, ("%s", why.c_str()), (nullptr));
  return GST_FLOW_ERROR;
}

GstFlowReturn openStream(GstBaseSrc* base, SourceState& s) {
  GST_OBJECT_LOCK(base);
  const std::string dir = s.sessionDir;
  const milliseconds wait{s.streamTimeoutMs};
  s.upright = s.undoFlip;
  GST_OBJECT_UNLOCK(base);
  s.source.emplace();
  const Outcome opened = s.source->open(dir, wait, s.stopping);
  if (opened == Outcome::stopped) return GST_FLOW_FLUSHING;
  if (opened != Outcome::frame) {
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", s.source->error().c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  const KobalStreamGeometry& g = s.source->geometry();
  GstVideoInfo info;
  gst_video_info_set_format(
      &info, g.pixelOrder == KOBAL_PIXEL_ORDER_RGBA ? GST_VIDEO_FORMAT_RGBA : GST_VIDEO_FORMAT_BGRA,
      g.width, g.height);
  info.fps_n = 0;  // variable: each frame comes when the renderer publishes it
  info.fps_d = 1;
  GstCaps* caps = gst_video_info_to_caps(&info);
  GST_OBJECT_LOCK(base);
  s.caps = caps;
  GST_OBJECT_UNLOCK(base);
  if (!gst_base_src_negotiate(base)) return GST_FLOW_NOT_NEGOTIATED;
  return GST_FLOW_OK;
}

// The pipeline's clock and running time now, or nothing without a clock.
std::optional<std::pair<GstClockTime, GstClockTime>> clockNow(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (clock == nullptr) return std::nullopt;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return std::make_pair(now, gst_element_get_base_time(element));
}

// The frame's publication time on the pipeline's running time. The wall clock's
// offset against the pipeline clock is taken once, so that the spacing of the
// timestamps is exactly the producer's, and again only when the wall clock steps.
GstClockTime runningTimeOf(GstBaseSrc* base, SourceState& s, const SourceFrame& frame) {
  const auto now = clockNow(GST_ELEMENT(base));
  const GstClockTimeDiff wall = wallClockNow();
  GstClockTimeDiff published = frame.timestampNs != 0 ? GstClockTimeDiff(frame.timestampNs) : wall;
  GstClockTime pts = 0;
  if (now) {
    const GstClockTimeDiff offset = GstClockTimeDiff(now->first) - wall;
    if (!s.wallToClock || offset - *s.wallToClock > kClockStep ||
        *s.wallToClock - offset > kClockStep) {
      s.wallToClock = offset;
    }
    const GstClockTimeDiff running = published + *s.wallToClock - GstClockTimeDiff(now->second);
    pts = running > 0 ? GstClockTime(running) : 0;
  } else {
    if (!s.wallToClock) s.wallToClock = -published;
    const GstClockTimeDiff running = published + *s.wallToClock;
    pts = running > 0 ? GstClockTime(running) : 0;
  }
  if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && pts <= s.lastPts) pts = s.lastPts + 1;
  return pts;
}

// Time goes on while the presentation is hidden: downstream hears of it as a gap up
// to now, once a segment has been sent (before the first buffer there is none).
void tellGap(GstBaseSrc* base, SourceState& s) {
  if (!s.anyBuffer) return;
  const auto now = clockNow(GST_ELEMENT(base));
  if (!now || now->first < now->second) return;
  const GstClockTime running = now->first - now->second;
  if (running <= s.position) return;
  gst_pad_push_event(GST_BASE_SRC_PAD(base), gst_event_new_gap(s.position, running - s.position));
  s.position = running;
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
  GstBaseSrc* base = GST_BASE_SRC(push);
  SourceState& s = stateOf(push);
  if (!s.source) {
    const GstFlowReturn opened = openStream(base, s);
    if (opened != GST_FLOW_OK) return opened;
  }
  FrameSource& source = *s.source;
  GstBuffer* buffer = nullptr;
  const GstFlowReturn allocated = GST_BASE_SRC_CLASS(kobal_frames_src_parent_class)
                                      ->alloc(base, 0, guint(source.imageBytes()), &buffer);
  if (allocated != GST_FLOW_OK) return allocated;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return failed(base, "cannot map a buffer");
  }
  GST_OBJECT_LOCK(base);
  const milliseconds stallLimit{s.stallLimitMs};
  GST_OBJECT_UNLOCK(base);
  SourceFrame frame;
  Outcome outcome = Outcome::stalled;
  for (;;) {
    outcome = source.next(map.data, s.upright, stallLimit, kQuietLook, s.stopping, frame);
    if (outcome == Outcome::hidden) {
      tellGap(base, s);
    } else if (outcome == Outcome::stalled) {
      if (!s.stallReported) {
        GST_ELEMENT_WARNING(base, RESOURCE, READ, ("The renderer's frame stream has stalled"),
                            ("no frame for longer than %u ms", s.stallLimitMs));
        s.stallReported = true;
      }
    } else {
      break;
    }
  }
  gst_buffer_unmap(buffer, &map);
  if (outcome != Outcome::frame) {
    gst_buffer_unref(buffer);
    if (outcome == Outcome::ended) return GST_FLOW_EOS;
    if (outcome == Outcome::stopped) return GST_FLOW_FLUSHING;
    return failed(base, source.error());
  }
  s.stallReported = false;
  const GstClockTime pts = runningTimeOf(base, s, frame);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_OFFSET(buffer) = frame.sequence / 2;  // the frame's number in the stream
  GST_BUFFER_OFFSET_END(buffer) = frame.sequence / 2 + 1;
  if (frame.framesSkipped != s.framesSkipped || !s.anyBuffer) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  }
  s.framesSkipped = frame.framesSkipped;
  s.lastPts = pts;
  s.position = std::max(s.position, pts);
  s.anyBuffer = true;
  *out = buffer;
  return GST_FLOW_OK;
}

}  // namespace
}  // namespace receiver::gstreamer

static void kobal_frames_src_class_init(KobalFramesSrcClass* klass) {
  using namespace receiver::gstreamer;
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = setProperty;
  object->get_property = getProperty;
  object->finalize = finalize;
  const auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
  g_object_class_install_property(
      object, kSessionDir,
      g_param_spec_string("session-dir", "Session directory",
                          "The renderer session's directory, which holds \"stream.json\"", "",
                          flags));
  g_object_class_install_property(
      object, kStreamTimeout,
      g_param_spec_uint("stream-timeout", "Stream timeout",
                        "How long to wait for the renderer to describe its frame stream, in "
                        "milliseconds",
                        0, G_MAXINT32, kDefaultStreamTimeoutMs, flags));
  g_object_class_install_property(
      object, kUndoFlip,
      g_param_spec_boolean("undo-flip", "Undo flip",
                           "Turn frames whose producer stores them bottom row first upright", TRUE,
                           flags));
  g_object_class_install_property(
      object, kStallLimit,
      g_param_spec_uint("stall-limit", "Stall limit",
                        "The longest silence of a living producer, in milliseconds, before a "
                        "warning says that its stream has stalled",
                        0, G_MAXINT32, kDefaultStallLimitMs, flags));

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Avatar renderer frames", "Source/Video",
      "The frames of a renderer session's stream, each with its publication time",
      "Brisane avatar renderer");
  gst_element_class_add_static_pad_template(element, &srcTemplate);

  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  base->start = start;
  base->stop = stop;
  base->unlock = unlock;
  base->unlock_stop = unlockStop;
  base->get_caps = getCaps;
  base->negotiate = negotiate;
  base->query = query;
  base->decide_allocation = decideAllocation;
  GST_PUSH_SRC_CLASS(klass)->create = create;
}

static void kobal_frames_src_init(KobalFramesSrc* self) {
  self->state = new SourceState();
  GstBaseSrc* base = GST_BASE_SRC(self);
  gst_base_src_set_live(base, TRUE);
  gst_base_src_set_format(base, GST_FORMAT_TIME);
  gst_base_src_set_do_timestamp(base, FALSE);
}
