// kobalframessrc: a renderer session's frame stream as a live GStreamer video source.
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define KOBAL_TYPE_FRAMES_SRC (kobal_frames_src_get_type())
G_DECLARE_FINAL_TYPE(KobalFramesSrc, kobal_frames_src, KOBAL, FRAMES_SRC, GstPushSrc)

G_END_DECLS
