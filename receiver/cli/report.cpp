#include "report.h"

#include <cinttypes>
#include <cstdio>

#include "platform/json_writer.h"
#include "receiver/formatted.h"

namespace receiver::cli {
namespace {

double micros(std::int64_t ns) { return static_cast<double>(ns) / 1000.0; }

// One JSON object with nested objects and fractional numbers, which the flat
// ObjectWriter does not make.
class JsonObject {
 public:
  JsonObject& raw(const char* key, const std::string& json) {
    text_ += text_.empty() ? '{' : ',';
    text_ += quoted(key);
    text_ += ':';
    text_ += json;
    return *this;
  }
  JsonObject& string(const char* key, const std::string& value) { return raw(key, quoted(value)); }
  JsonObject& integer(const char* key, std::uint64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& integer(const char* key, std::int64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& number(const char* key, double value) {
    return raw(key, receiver::formatted("%.3f", value));
  }
  JsonObject& boolean(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
  std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  // Paths and names need not be UTF-8; such a string is written as null.
  static std::string quoted(const std::string& value) {
    return platform::json::quote(value).value_or("null");
  }
  std::string text_;
};

std::string statusJson(const Status& s) {
  return JsonObject()
      .string("schema", s.schema)
      .string("sessionID", s.sessionID)
      .string("buildID", s.buildID)
      .integer("producerPID", std::int64_t{s.producerPID})
      .string("state", s.state)
      .string("errorCode", s.errorCode)
      .integer("appliedControlSequence", s.appliedControlSequence)
      .integer("presentationGeneration", s.presentationGeneration)
      .string("streamFile", s.streamFile)
      .integer("firstFrameSequenceForControl", s.firstFrameSequenceForControl)
      .integer("completedFrames", s.completedFrames)
      .integer("droppedFrames", s.droppedFrames)
      .integer("consecutiveGPUFailures", std::uint64_t{s.consecutiveGPUFailures})
      .text();
}

}  // namespace

std::string textReport(const Report& report) {
  const Descriptor& d = report.stream.descriptor();
  const Figures& f = report.result.figures;
  const Latency& l = f.latency;
  std::string text;
  text += "stream: " + report.stream.path() + "\n";
  text +=
      receiver::formatted("  %" PRIu32 " x %" PRIu32 ", stride %" PRIu32
                          ", pixel order %s, flipY %s, "
                          "producer %" PRId32 "\n",
                          d.width, d.height, d.stride, d.pixelOrder == 1 ? "B,G,R,A" : "R,G,B,A",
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
  if (l.samples == 0) {
    text += "latency:            no frame read with its own timestamp\n";
  } else {
    text += receiver::formatted("latency (publication to read, %" PRIu64
                                " frames): min %.1f us, mean %.1f us, "
                                "p50 %.1f us, p99 %.1f us, max %.1f us\n",
                                l.samples, micros(l.minNs), micros(l.meanNs), micros(l.p50Ns),
                                micros(l.p99Ns), micros(l.maxNs));
  }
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
  if (report.pngPath) text += "png: " + *report.pngPath + "\n";
  return text;
}

std::string jsonReport(const Report& report) {
  const Descriptor& d = report.stream.descriptor();
  const Figures& f = report.result.figures;
  const Latency& l = f.latency;
  JsonObject stream;
  stream.string("path", report.stream.path())
      .string("file", d.file)
      .integer("producerPID", std::int64_t{d.producerPID})
      .integer("width", std::uint64_t{d.width})
      .integer("height", std::uint64_t{d.height})
      .integer("stride", std::uint64_t{d.stride})
      .integer("pixelOrder", std::uint64_t{d.pixelOrder})
      .boolean("flipY", d.flipY);
  JsonObject latency;
  latency.integer("samples", l.samples)
      .integer("min", l.minNs)
      .integer("mean", l.meanNs)
      .integer("p50", l.p50Ns)
      .integer("p99", l.p99Ns)
      .integer("max", l.maxNs);
  JsonObject out;
  out.raw("stream", stream.text())
      .number("seconds", f.seconds)
      .boolean("ended", report.result.ended)
      .boolean("broken", report.result.broken)
      .integer("lastSequence", report.result.lastFrame.sequence)
      .integer("framesRead", f.framesRead)
      .integer("framesPublished", f.framesPublished)
      .integer("framesSkipped", f.framesSkipped)
      .integer("tornReadsRetried", f.tornReadsRetried)
      .number("framesPerSecond", f.framesPerSecond)
      .number("publishedPerSecond", f.publishedPerSecond)
      .raw("latencyNs", latency.text())
      .raw("status", report.status ? statusJson(*report.status) : "null")
      .raw("png",
           report.pngPath ? platform::json::quote(*report.pngPath).value_or("null") : "null");
  return out.text() + "\n";
}

}  // namespace receiver::cli
