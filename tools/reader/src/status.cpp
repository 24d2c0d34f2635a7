/*
 * Turns the status document into a Status and watches it for changes. poll() reads the file,
 * compares its text with the last one accepted and parses only what differs, so the caller hears
 * of each new text it sees once.
 */
#include "stream_reader/status.h"

#include <optional>

#include "kobal/frame_stream.h"
#include "platform/json_reader.h"
#include "stream_reader/session_file.h"

namespace reader {
namespace {

using platform::json::Value;

bool readString(const Value& object, const char* key, std::string& out) {
  std::optional<std::string> value = object.find(key).asString();
  if (!value) return false;
  out = std::move(*value);
  return true;
}

template <typename Integer>
bool readInteger(const Value& object, const char* key, Integer& out) {
  // Absent when the value can't be read as this Integer type; `out` then keeps what it had.
  const std::optional<Integer> value = object.find(key).asInteger<Integer>();
  if (value) out = *value;
  return value.has_value();
}

}  // namespace

std::optional<Status> parseStatus(std::string_view text) {
  const platform::json::Document document(text);
  const Value root = document.root();
  // Checked first, so a document of another schema is turned away before its fields are read.
  if (!root.find("schema").equals(kobal::stream::kStatusSchema)) return std::nullopt;
  Status s;
  // The && chain stops at the first field that fails, and the partly filled s is then dropped: a
  // Status is complete or absent.
  const bool complete =
      readString(root, "schema", s.schema) && readString(root, "sessionID", s.sessionID) &&
      readString(root, "buildID", s.buildID) && readInteger(root, "producerPID", s.producerPID) &&
      readString(root, "state", s.state) && readString(root, "errorCode", s.errorCode) &&
      readInteger(root, "appliedControlSequence", s.appliedControlSequence) &&
      readInteger(root, "presentationGeneration", s.presentationGeneration) &&
      readString(root, "streamFile", s.streamFile) &&
      readInteger(root, "firstFrameSequenceForControl", s.firstFrameSequenceForControl) &&
      readInteger(root, "completedFrames", s.completedFrames) &&
      readInteger(root, "droppedFrames", s.droppedFrames) &&
      readInteger(root, "consecutiveGPUFailures", s.consecutiveGPUFailures);
  if (!complete) return std::nullopt;
  return s;
}

StatusWatch::StatusWatch(std::string sessionDirectory)
    : path_(std::move(sessionDirectory) + "/" + kobal::stream::kStatusName) {}

bool StatusWatch::poll() {
  DocumentText document = readDocument(path_);
  if (document.outcome != DocumentText::Outcome::read || document.text == lastText_) {
    return false;
  }
  std::optional<Status> status = parseStatus(document.text);
  // lastText_ and latest_ change only after a successful parse, so a bad document leaves the last
  // good status in place and is tried again at the next poll.
  if (!status) return false;
  lastText_ = std::move(document.text);
  latest_ = std::move(status);
  return true;
}

}  // namespace reader
