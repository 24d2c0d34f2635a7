// The plug-in "kobalframes": the renderer's frames for GStreamer pipelines.
#include <gst/gst.h>

#include "frames_src.h"

namespace {

// Rank none keeps autoplugging from choosing the element, so a pipeline must name it; a false
// result makes the plug-in fail to load.
gboolean registerElements(GstPlugin* plugin) {
  return gst_element_register(plugin, "kobalframessrc", GST_RANK_NONE, KOBAL_TYPE_FRAMES_SRC);
}

}  // namespace

// GST_PLUGIN_DEFINE reads PACKAGE as the plug-in's source module, so it must be defined before
// that macro is used.
#define PACKAGE "kobal-receiver"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kobalframes,
                  "The avatar renderer's frame stream as a video source", registerElements,
                  KOBAL_RECEIVER_PLUGIN_VERSION, "Proprietary", "kobal-receiver",
                  "Brisane avatar renderer")
