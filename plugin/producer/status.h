// The status report ("status.json") and the one atomic writer of the session's JSON
// documents. Callers hold `lock` for the whole call; neither routine takes it. Every
// failure is reported through the false result alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_writer.h"
#include "platform/staged_file.h"
#include "producer/writer.h"

namespace producer {

// The state words and the error codes the producer reports.
inline constexpr std::string_view kStateStarting = "starting";
inline constexpr std::string_view kStateHidden = "hidden";
inline constexpr std::string_view kStateActive = "active";
inline constexpr std::string_view kStateFailed = "failed";
inline constexpr std::string_view kStateStopping = "stopping";
inline constexpr std::string_view kErrorGraphicsUnavailable = "graphics-unavailable";
inline constexpr std::string_view kErrorStreamUnavailable = "stream-unavailable";

inline constexpr std::size_t kMaxDocumentBytes = 16383;

// A document written in full to a private temporary file beside its target
// ("<target>.<UUID>.tmp", mode 0600, carrying the session's producer mark from the
// moment it has a name, through the platform's staged file) and not yet in place.
// The temporary file is removed unless it is moved into place, so that a writer can
// prepare several documents and put them in place only once all of them are written.
class PendingDocument {
 public:
  PendingDocument(const Writer& writer, std::string_view fileName,
                  const platform::json::ObjectWriter& document);

  // Whether the temporary file holds the whole document.
  bool prepared() const { return prepared_; }
  // Renames it over the target; on failure it is removed and the target untouched.
  bool moveIntoPlace();

 private:
  std::optional<platform::files::StagedFile> file_;  // absent when refused before any file
  bool prepared_ = false;
};

// Writes `document` as "<directory>/<fileName>" through a PendingDocument, so that a
// reader sees the old document or the new one whole. On every failure the previous
// document is untouched and no temporary file remains.
bool writeJSON(const Writer& writer, std::string_view fileName,
               const platform::json::ObjectWriter& document);

// Sets `lastStatusTime` and assembles the 13-member report of the session's state.
platform::json::ObjectWriter statusReport(Writer& writer, std::string_view state,
                                          std::string_view errorCode);

// Writes the report (statusReport, then writeJSON). True when the report is in place.
bool status(Writer& writer, std::string_view state, std::string_view errorCode);

}  // namespace producer
