// "status.json": the producer's report on its session, replaced as a whole at every
// report. Integers are read exactly over their full range, never through a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "receiver/session_file.h"

namespace receiver {

struct Status {
  std::string schema;
  std::string sessionID;
  std::string buildID;
  std::int32_t producerPID = 0;
  std::string state;      // "starting", "hidden", "active", "failed" or "stopping"
  std::string errorCode;  // empty but for "failed"
  std::uint64_t appliedControlSequence = 0;
  std::uint64_t presentationGeneration = 0;
  std::string streamFile;
  std::uint64_t firstFrameSequenceForControl = 0;
  std::uint64_t completedFrames = 0;
  std::uint64_t droppedFrames = 0;
  std::uint32_t consecutiveGPUFailures = 0;
};

// Absent unless `text` is a status report: its schema and all 13 members with their
// JSON types and ranges. Members it does not name are ignored.
std::optional<Status> parseStatus(std::string_view text);

// Follows "status.json" in a session directory.
class StatusWatch {
 public:
  // Opens the folder now (a missing folder or a link is never read).
  explicit StatusWatch(const std::string& sessionDirectory);
  explicit StatusWatch(SessionDirectory directory);

  // Reads the document again; true when it holds a valid report that differs from
  // the one read before. A missing or invalid document keeps the last valid report.
  bool poll();
  const std::optional<Status>& latest() const noexcept { return latest_; }

 private:
  SessionDirectory directory_;
  std::string lastText_;
  std::optional<Status> latest_;
};

}  // namespace receiver
