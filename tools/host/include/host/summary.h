// What a run showed, as text for a person (summary.txt) and as JSON for a program
// (summary.json, schema "palvenworks.palvendeck.avatar-run-summary.v1", one flat
// object written with the project's JSON writer). That writer writes integers,
// strings and booleans only, so rates are given in thousandths of a frame per
// second and times in whole nanoseconds or milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/probe_report.h"
#include "receiver/follow.h"
#include "receiver/renderer_process.h"

namespace host {

inline constexpr const char* kSummarySchema = "palvenworks.palvendeck.avatar-run-summary.v1";

// One presentation that the host showed.
struct ShownPresentation {
  std::uint64_t generation = 0;
  std::uint64_t controlSequence = 0;     // of the message that showed it
  std::uint64_t firstFrameSequence = 0;  // "firstFrameSequenceForControl" for it
  std::uint64_t framesRead = 0;          // read from its first frame on
  std::uint64_t firstFrameMs = 0;        // from the message to the report of its first frame
};

struct Summary {
  std::string sessionID;
  std::string buildID;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t launcherPID = 0;
  double seconds = 0;       // from the first frame asked for to the renderer's exit
  double shownSeconds = 0;  // while a presentation was shown and confirmed

  std::uint64_t framesPublished = 0;
  std::uint64_t framesRead = 0;
  std::uint64_t framesSkipped = 0;    // published but never read
  std::uint64_t framesCompleted = 0;  // the producer's "completedFrames"
  std::uint64_t framesDropped = 0;    // the producer's "droppedFrames"
  std::uint64_t tornReadsRetried = 0;
  std::uint64_t tornFramesAccepted = 0;
  std::uint64_t framesChecked = 0;
  std::uint64_t framesPublishedWhileHidden = 0;
  receiver::Latency latency;

  std::vector<std::string> states;  // each change of "state", in order
  std::vector<ShownPresentation> presentations;
  std::uint64_t controlMessagesSent = 0;
  std::uint64_t envelopesSent = 0;

  std::string gpu;  // as the engine's log names it; empty when it names none
  receiver::ExitStatus launcherExit;
  std::optional<ProbeReport> probe;  // absent when no valid report was found
  std::string probeReportPath;

  std::string dataFolder;
  std::string playerLog;
  std::string contactSheet;
  std::string lastFrame;
  std::string recording;  // the video file, empty without one
  std::uint64_t recordedFrames = 0;
  double recordedSeconds = 0;  // from its first frame's time to its last one's

  // Frames read per second while shown.
  double framesPerSecond() const noexcept;
};

std::string summaryText(const Summary& summary);
// Throws std::runtime_error if a text in it is not valid UTF-8.
std::string summaryJson(const Summary& summary);

}  // namespace host
