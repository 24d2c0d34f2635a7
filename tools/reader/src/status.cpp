#include "stream_reader/status.h"

#include <limits>

#include "platform/json_reader.h"
#include "kobal/frame_stream.h"
#include "stream_reader/session_file.h"

namespace kobal::reader {
namespace {

using platform::json::Value;

bool readString(const Value& object, const char* key, std::string& out) {
  std::optional<std::string> value = object.find(key).asString();
  if (!value) return false;
  out = std::move(*value);
  return true;
}

bool readUInt64(const Value& object, const char* key, std::uint64_t& out) {
  const std::optional<std::uint64_t> value = object.find(key).asUInt64();
  if (!value) return false;
  out = *value;
  return true;
}

bool readUInt32(const Value& object, const char* key, std::uint32_t& out) {
  std::uint64_t wide = 0;
  if (!readUInt64(object, key, wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool readInt32(const Value& object, const char* key, std::int32_t& out) {
  const std::optional<std::int64_t> value = object.find(key).asInt64();
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  out = static_cast<std::int32_t>(*value);
  return true;
}

}  // namespace

std::optional<Status> parseStatus(std::string_view text) {
  const platform::json::Document document(text);
  const Value root = document.root();
  if (!root.find("schema").equals(stream::kStatusSchema)) return std::nullopt;
  Status s;
  const bool complete =
      readString(root, "schema", s.schema) && readString(root, "sessionID", s.sessionID) &&
      readString(root, "buildID", s.buildID) && readInt32(root, "producerPID", s.producerPID) &&
      readString(root, "state", s.state) && readString(root, "errorCode", s.errorCode) &&
      readUInt64(root, "appliedControlSequence", s.appliedControlSequence) &&
      readUInt64(root, "presentationGeneration", s.presentationGeneration) &&
      readString(root, "streamFile", s.streamFile) &&
      readUInt64(root, "firstFrameSequenceForControl", s.firstFrameSequenceForControl) &&
      readUInt64(root, "completedFrames", s.completedFrames) &&
      readUInt64(root, "droppedFrames", s.droppedFrames) &&
      readUInt32(root, "consecutiveGPUFailures", s.consecutiveGPUFailures);
  if (!complete) return std::nullopt;
  return s;
}

StatusWatch::StatusWatch(std::string sessionDirectory)
    : path_(std::move(sessionDirectory) + "/" + stream::kStatusName) {}

bool StatusWatch::poll() {
  DocumentText document = readDocument(path_);
  if (document.outcome != DocumentText::Outcome::read || document.text == lastText_) {
    return false;
  }
  std::optional<Status> status = parseStatus(document.text);
  if (!status) return false;
  lastText_ = std::move(document.text);
  latest_ = std::move(status);
  return true;
}

}  // namespace kobal::reader
