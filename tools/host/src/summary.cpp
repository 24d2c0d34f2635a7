/*
 * Renders one finished run's Summary in two forms: lines for a person to read and a JSON object
 * for programs. Both take the same fields, but the text shows seconds and milliseconds as
 * decimals, while the JSON holds whole thousandths and nanoseconds in unsigned integers, which the
 * small helpers produce. Optional parts, such as the probe's details and the recording, appear
 * only when the run has them, so a reader of the JSON must expect those keys to be absent.
 */
#include "host/summary.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/json_writer.h"
#include "receiver/formatted.h"

namespace host {
namespace {

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  // The separator goes in only once text holds something, so "a" and "b" with " > " give "a > b",
  // and an empty list gives an empty string.
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

// Rounds to the nearest thousandth, so 29.97 becomes 29970. Zero and negative values give 0,
// because a negative number cast to unsigned would wrap to a huge one.
std::uint64_t milli(double value) {
  return value <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(value * 1000));
}

// Clamps instead of casting directly: -5 would otherwise be written as a number close to 2^64.
std::uint64_t nonNegative(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Keeps the fraction and the sign, so 2500000 ns prints as 2.500 and a negative latency stays
// visible in the text, whereas the JSON clamps it to 0.
double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

// Divides by the time shown, not the whole run: 300 frames read over 10 s shown give 30. A run
// that showed nothing gives 0 rather than a division by zero.
double Summary::framesPerSecond() const noexcept {
  return shownSeconds > 0 ? static_cast<double>(framesRead) / shownSeconds : 0;
}

std::string summaryText(const Summary& s) {
  std::string t;
  // The PRIu macros keep each conversion matched to its fixed-width argument whatever the
  // platform's underlying type; change a field's type and its conversion together.
  t += receiver::formatted(
      "session %s (build %s), %" PRIu32 " x %" PRIu32 " pixels, renderer pid %d\n",
      s.sessionID.c_str(), s.buildID.c_str(), s.width, s.height, s.launcherPID);
  t += receiver::formatted("run: %.1f s (%.1f s shown), frames published %" PRIu64 ", read %" PRIu64
                           " (%.1f per second shown), skipped %" PRIu64 "\n",
                           s.seconds, s.shownSeconds, s.framesPublished, s.framesRead,
                           s.framesPerSecond(), s.framesSkipped);
  t += receiver::formatted("producer: completed %" PRIu64 ", dropped %" PRIu64 "\n",
                           s.framesCompleted, s.framesDropped);
  t += receiver::formatted(
      "publication to read: median %.3f ms, 99th percentile %.3f ms, max %.3f ms "
      "(%" PRIu64 " frames with their own timestamp)\n",
      ms(s.latency.p50Ns), ms(s.latency.p99Ns), ms(s.latency.maxNs), s.latency.samples);
  t += receiver::formatted("torn reads retried %" PRIu64 ", torn frames accepted %" PRIu64
                           " (of %" PRIu64 " checked twice)\n",
                           s.tornReadsRetried, s.tornFramesAccepted, s.framesChecked);
  t += "states seen: " + joined(s.states, " > ") + "\n";
  // Numbered from 1, as the JSON keys are, so "presentation 2" here matches the keys starting with
  // presentation2 there.
  for (std::size_t i = 0; i < s.presentations.size(); ++i) {
    const ShownPresentation& p = s.presentations[i];
    t += receiver::formatted("presentation %zu: generation %" PRIu64 ", control sequence %" PRIu64
                             ", first frame sequence %" PRIu64 " reported %" PRIu64
                             " ms after the message, frames read %" PRIu64 "\n",
                             i + 1, p.generation, p.controlSequence, p.firstFrameSequence,
                             p.firstFrameMs, p.framesRead);
  }
  t += receiver::formatted("frames published while hidden: %" PRIu64 "\n",
                           s.framesPublishedWhileHidden);
  t += receiver::formatted("messages sent: %" PRIu64 " control, %" PRIu64 " playback envelopes\n",
                           s.controlMessagesSent, s.envelopesSent);
  // Only the text puts words in place of an empty name; the JSON writes the name as it is.
  t += "gpu: " + (s.gpu.empty() ? std::string("not named in the player log") : s.gpu) + "\n";
  t += "launcher: " + s.launcherExit.describe() + "\n";
  // The details can be printed only from a report that was parsed. Without one the probe counts as
  // failed, so a missing report can't pass for a good result.
  if (s.probe) {
    const ProbeReport& p = *s.probe;
    t += std::string("isolation probe: ") + (p.holds() ? "holds" : "FAILED") +
         receiver::formatted(
             " (allowed read %s, denied read %s errno %d, network denied %s errno %d, "
             "cache metadata %s, foreign cache write denied %s)\n",
             p.allowedRead ? "yes" : "no", p.deniedRead ? "yes" : "no", p.deniedErrno,
             p.networkDenied ? "yes" : "no", p.networkErrno,
             p.cacheMetadataAllowed ? "allowed" : "refused",
             p.foreignCacheWriteDenied ? "yes" : "no");
  } else {
    t += "isolation probe: FAILED (no valid report at " + s.probeReportPath + ")\n";
  }
  t += "data folder: " + s.dataFolder + "\n";
  t += "player log: " + s.playerLog + "\n";
  t += "contact sheet: " + s.contactSheet + "\n";
  t += "last frame: " + s.lastFrame + "\n";
  // An empty path means that nothing was recorded, and the line is left out.
  if (!s.recording.empty()) {
    t += receiver::formatted("recording: %s (%" PRIu64 " frames over %.3f s)\n",
                             s.recording.c_str(), s.recordedFrames, s.recordedSeconds);
  }
  return t;
}

std::string summaryJson(const Summary& s) {
  platform::json::ObjectWriter w;
  w.addString("schema", kSummarySchema)
      .addString("sessionID", s.sessionID)
      .addString("buildID", s.buildID)
      .addUInt32("width", s.width)
      .addUInt32("height", s.height)
      .addInt32("launcherPID", s.launcherPID)
      .addUInt64("durationMs", milli(s.seconds))
      .addUInt64("shownMs", milli(s.shownSeconds))
      .addUInt64("framesPublished", s.framesPublished)
      .addUInt64("framesRead", s.framesRead)
      .addUInt64("framesPerSecondMilli", milli(s.framesPerSecond()))
      .addUInt64("framesSkipped", s.framesSkipped)
      .addUInt64("framesCompleted", s.framesCompleted)
      .addUInt64("framesDropped", s.framesDropped)
      .addUInt64("latencySamples", s.latency.samples)
      .addUInt64("latencyMedianNs", nonNegative(s.latency.p50Ns))
      .addUInt64("latencyP99Ns", nonNegative(s.latency.p99Ns))
      .addUInt64("latencyMaxNs", nonNegative(s.latency.maxNs))
      .addUInt64("tornReadsRetried", s.tornReadsRetried)
      .addUInt64("tornFramesAccepted", s.tornFramesAccepted)
      .addUInt64("framesChecked", s.framesChecked)
      .addUInt64("framesPublishedWhileHidden", s.framesPublishedWhileHidden)
      .addString("states", joined(s.states, ","))
      .addUInt32("presentations", static_cast<std::uint32_t>(s.presentations.size()));
  for (std::size_t i = 0; i < s.presentations.size(); ++i) {
    const ShownPresentation& p = s.presentations[i];
    // Flattens the list into numbered keys, such as presentation1Generation and
    // presentation2Generation. The "presentations" count written above tells a reader how many
    // groups to look for.
    const std::string key = "presentation" + std::to_string(i + 1);
    w.addUInt64(key + "Generation", p.generation)
        .addUInt64(key + "ControlSequence", p.controlSequence)
        .addUInt64(key + "FirstFrameSequence", p.firstFrameSequence)
        .addUInt64(key + "FirstFrameMs", p.firstFrameMs)
        .addUInt64(key + "FramesRead", p.framesRead);
  }
  w.addUInt64("controlMessagesSent", s.controlMessagesSent)
      .addUInt64("envelopesSent", s.envelopesSent)
      .addString("gpu", s.gpu)
      .addInt32("launcherExitStatus", s.launcherExit.code)
      .addInt32("launcherSignal", s.launcherExit.signal)
      .addBool("isolationProbe", s.probe && s.probe->holds())
      .addBool("probeReportValid", s.probe.has_value());
  if (s.probe) {
    const ProbeReport& p = *s.probe;
    w.addInt32("probePID", p.pid)
        .addBool("probeAllowedRead", p.allowedRead)
        .addBool("probeDeniedRead", p.deniedRead)
        .addInt32("probeDeniedErrno", p.deniedErrno)
        .addBool("probeNetworkDenied", p.networkDenied)
        .addInt32("probeNetworkErrno", p.networkErrno)
        .addBool("probeCacheMetadataAllowed", p.cacheMetadataAllowed)
        .addBool("probeForeignCacheWriteDenied", p.foreignCacheWriteDenied);
  }
  w.addString("probeReport", s.probeReportPath)
      .addString("dataFolder", s.dataFolder)
      .addString("playerLog", s.playerLog)
      .addString("contactSheet", s.contactSheet)
      .addString("lastFrame", s.lastFrame);
  if (!s.recording.empty()) {
    // The span is cut to whole nanoseconds, not rounded; 1.5 s becomes 1500000000.
    w.addString("recording", s.recording)
        .addUInt64("recordedFrames", s.recordedFrames)
        .addUInt64("recordedSpanNs", static_cast<std::uint64_t>(s.recordedSeconds * 1e9));
  }
  // The additions above are not checked one by one; a string the writer could not accept shows up
  // here as an absent text, so no partial JSON is returned.
  std::optional<std::string> text = w.text();
  if (!text) throw std::runtime_error("a folder or identifier in the summary is not valid UTF-8");
  return *text + "\n";
}

}  // namespace host
