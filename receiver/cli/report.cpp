/*
 * Formats the outcome of one follow, either as lines for people or as a single JSON object. Both
 * forms read the same Report: the stream's descriptor, the figures of the follow, the latest
 * status if there is one and the path of a written PNG. The text gives latency in microseconds and
 * leaves out parts that do not apply, while the JSON keeps nanoseconds and the same top-level
 * keys, with null for an absent status or PNG. Neither prints anything; both return the text with
 * a closing newline.
 */
#include "report.h"

#include <cinttypes>
#include <cstdio>

#include "kobal/frame_stream.h"
#include "platform/json_writer.h"
#include "receiver/formatted.h"

namespace receiver::cli {
namespace {

// Divides as a double to keep the fraction: 1500 ns gives 1.5, where integer division would give
// 1.
double micros(std::int64_t ns) { return static_cast<double>(ns) / 1000.0; }

using platform::json::ObjectWriter;

// The report's strings come from the renderer's documents, which the reader has
// checked as JSON strings, so they are valid UTF-8.
ObjectWriter statusJson(const Status& s) {
  ObjectWriter status;
  status.addString("schema", s.schema)
      .addString("sessionID", s.sessionID)
      .addString("buildID", s.buildID)
      .addInt32("producerPID", s.producerPID)
      .addString("state", s.state)
      .addString("errorCode", s.errorCode)
      .addUInt64("appliedControlSequence", s.appliedControlSequence)
      .addUInt64("presentationGeneration", s.presentationGeneration)
      .addString("streamFile", s.streamFile)
      .addUInt64("firstFrameSequenceForControl", s.firstFrameSequenceForControl)
      .addUInt64("completedFrames", s.completedFrames)
      .addUInt64("droppedFrames", s.droppedFrames)
      .addUInt32("consecutiveGPUFailures", s.consecutiveGPUFailures);
  return status;
}

}  // namespace

// Leaves out whether the stream broke or its producer went; only the JSON form carries those two
// flags.
std::string textReport(const Report& report) {
  const Descriptor& d = report.stream.descriptor();
  const Figures& f = report.result.figures;
  const Latency& l = f.latency;
  std::string text;
  text += "stream: " + report.stream.path() + "\n";
  // The PRI macros give the right conversion for each fixed-width type on every platform. A field
  // whose type changes needs its macro changed with it, as the format must match the argument.
  text +=
      receiver::formatted("  %" PRIu32 " x %" PRIu32 ", stride %" PRIu32
                          ", pixel order %s, flipY %s, "
                          "producer %" PRId32 "\n",
                          d.width, d.height, d.stride,
                          d.pixelOrder == kobal::stream::kPixelOrderBGRA ? "B,G,R,A" : "R,G,B,A",
                          d.flipY ? "yes" : "no", d.producerPID);
  text += receiver::formatted("followed %.2f s; stream ended: %s; last sequence %" PRIu64 "\n",
                              f.seconds, report.result.ended ? "yes" : "no",
                              report.result.lastFrame.sequence);
  text += receiver::formatted("frames read:        %" PRIu64 " (%.1f per second)\n", f.framesRead,
                              f.framesPerSecond);
  text += receiver::formatted("frames published:   %" PRIu64 " (%.1f per second)\n",
                              f.framesPublished, f.publishedPerSecond);
  text += receiver::formatted("frames skipped:     %" PRIu64 "\n", f.framesSkipped);
  text += receiver::formatted("torn reads retried: %" PRIu64 "\n", f.tornReadsRetried);
  // Without samples there is no minimum or mean to show, so a sentence takes the place of the
  // figures.
  if (l.samples == 0) {
    text += "latency:            no frame read with its own timestamp\n";
  } else {
    text += receiver::formatted("latency (publication to read, %" PRIu64
                                " frames): min %.1f us, mean %.1f us, "
                                "p50 %.1f us, p99 %.1f us, max %.1f us\n",
                                l.samples, micros(l.minNs), micros(l.meanNs), micros(l.p50Ns),
                                micros(l.p99Ns), micros(l.maxNs));
  }
  // The status is optional, as a follow may find no valid one. The error code appears in brackets
  // only when it is not empty, so a state without one stands alone.
  if (const auto& s = report.status) {
    text += "status: " + s->state + (s->errorCode.empty() ? "" : " (" + s->errorCode + ")") +
            ", session " + s->sessionID + ", build " + s->buildID + "\n";
    text += receiver::formatted("  producer %" PRId32 ", applied control sequence %" PRIu64
                                ", presentation generation %" PRIu64
                                ", first frame for control %" PRIu64 "\n",
                                s->producerPID, s->appliedControlSequence,
                                s->presentationGeneration, s->firstFrameSequenceForControl);
    text += receiver::formatted("  completed %" PRIu64 ", dropped %" PRIu64
                                ", consecutive GPU failures %" PRIu32 "\n",
                                s->completedFrames, s->droppedFrames, s->consecutiveGPUFailures);
    text += "  stream file " + s->streamFile + "\n";
  } else {
    text += "status: no valid status.json\n";
  }
  // The path is added byte for byte here, so a name that is not UTF-8 still shows, which the JSON
  // form cannot do.
  if (report.pngPath) text += "png: " + *report.pngPath + "\n";
  return text;
}

// Builds the inner objects first and then adds them to the outer one. Readers of the output depend
// on these key names, so renaming one breaks them.
std::string jsonReport(const Report& report) {
  const Descriptor& d = report.stream.descriptor();
  const Figures& f = report.result.figures;
  const Latency& l = f.latency;
  // Paths need not be UTF-8: such a path is written as null.
  ObjectWriter stream;
  stream.addTextOrNull("path", report.stream.path())
      .addString("file", d.file)
      .addInt32("producerPID", d.producerPID)
      .addUInt32("width", d.width)
      .addUInt32("height", d.height)
      .addUInt32("stride", d.stride)
      .addUInt32("pixelOrder", d.pixelOrder)
      .addBool("flipY", d.flipY);
  // Written even when there are no samples, so a reader must look at "samples" before using the
  // other values. They are whole nanoseconds, as the key "latencyNs" says.
  ObjectWriter latency;
  latency.addUInt64("samples", l.samples)
      .addInt64("min", l.minNs)
      .addInt64("mean", l.meanNs)
      .addInt64("p50", l.p50Ns)
      .addInt64("p99", l.p99Ns)
      .addInt64("max", l.maxNs);
  ObjectWriter out;
  out.addObject("stream", stream)
      .addNumber("seconds", f.seconds)
      .addBool("ended", report.result.ended)
      .addBool("broken", report.result.broken)
      .addBool("gone", report.result.gone)
      .addUInt64("lastSequence", report.result.lastFrame.sequence)
      .addUInt64("framesRead", f.framesRead)
      .addUInt64("framesPublished", f.framesPublished)
      .addUInt64("framesSkipped", f.framesSkipped)
      .addUInt64("tornReadsRetried", f.tornReadsRetried)
      .addNumber("framesPerSecond", f.framesPerSecond)
      .addNumber("publishedPerSecond", f.publishedPerSecond)
      .addObject("latencyNs", latency);
  if (report.status) {
    out.addObject("status", statusJson(*report.status));
  } else {
    // The key stays, with null, so a reader can tell an absent status from a report of another
    // shape.
    out.addNull("status");
  }
  if (report.pngPath) {
    // A path that is not UTF-8 becomes null as well, so null here does not prove that no PNG was
    // written.
    out.addTextOrNull("png", *report.pngPath);
  } else {
    out.addNull("png");
  }
  // If the writer yields no text, an empty object is returned, so the output is still one JSON
  // object.
  return out.text().value_or("{}") + "\n";
}

}  // namespace receiver::cli
