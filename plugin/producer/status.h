// The status report ("status.json") and the one atomic writer of the session's JSON
// documents. Callers hold `lock` for the whole call; neither routine takes it.
#pragma once

#include <string_view>

#include "platform/json_writer.h"
#include "producer/writer.h"

namespace kobal {

// The state words and the one error code the producer reports.
inline constexpr std::string_view kStateStarting = "starting";
inline constexpr std::string_view kStateHidden = "hidden";
inline constexpr std::string_view kStateActive = "active";
inline constexpr std::string_view kStateFailed = "failed";
inline constexpr std::string_view kStateStopping = "stopping";
inline constexpr std::string_view kErrorGraphicsUnavailable = "graphics-unavailable";

// Sets `lastStatusTime` (whether or not the write then succeeds), then writes the
// 13-member report. True when the report is in place.
bool status(Writer& writer, std::string_view state, std::string_view errorCode);

// Writes `document` as "<directory>/<fileName>" through a private temporary file
// beside it and a rename over it, so that a reader sees the old document or the new
// one whole. Refuses a text of 16384 bytes or more. True when the document is in place;
// on every failure the previous document is untouched and no temporary file remains.
bool writeJSON(const Writer& writer, std::string_view fileName,
               const platform::json::ObjectWriter& document);

inline constexpr std::size_t kMaxDocumentBytes = 16383;

}  // namespace kobal
