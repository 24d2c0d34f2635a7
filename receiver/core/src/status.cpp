/*
 * Turns the text of a session's status document into a Status and keeps the latest good one.
 * StatusWatch::poll reads the document, hands changed text to parseStatus and replaces latest_
 * only when the whole text was accepted, so a failed read or parse leaves the previous status in
 * place.
 */
#include "receiver/status.h"

#include <optional>

#include "kobal/frame_stream.h"
#include "platform/json_reader.h"
#include "receiver/json_member.h"
#include "receiver/session_file.h"

namespace receiver {

using platform::json::Value;

std::optional<Status> parseStatus(std::string_view text) {
  const platform::json::Document document(text);
  const Value root = document.root();
  if (!root.find("schema").equals(kobal::stream::kStatusSchema)) return std::nullopt;
  Status s;
  // The first member that cannot be read ends the chain, and the partly filled s is then dropped.
  const bool complete =
      readMember(root, "schema", s.schema) && readMember(root, "sessionID", s.sessionID) &&
      readMember(root, "buildID", s.buildID) && readMember(root, "producerPID", s.producerPID) &&
      readMember(root, "state", s.state) && readMember(root, "errorCode", s.errorCode) &&
      readMember(root, "appliedControlSequence", s.appliedControlSequence) &&
      readMember(root, "presentationGeneration", s.presentationGeneration) &&
      readMember(root, "streamFile", s.streamFile) &&
      readMember(root, "firstFrameSequenceForControl", s.firstFrameSequenceForControl) &&
      readMember(root, "completedFrames", s.completedFrames) &&
      readMember(root, "droppedFrames", s.droppedFrames) &&
      readMember(root, "consecutiveGPUFailures", s.consecutiveGPUFailures);
  if (!complete) return std::nullopt;
  return s;
}

StatusWatch::StatusWatch(const std::string& sessionDirectory)
    : StatusWatch(SessionDirectory::open(sessionDirectory)) {}

StatusWatch::StatusWatch(SessionDirectory directory) : directory_(std::move(directory)) {}

bool StatusWatch::poll() {
  DocumentText document = directory_.readDocument(kobal::stream::kStatusName);
  if (document.outcome != DocumentText::Outcome::read || document.text == lastText_) {
    return false;
  }
  std::optional<Status> status = parseStatus(document.text);
  // Text that does not parse is not kept in lastText_, so the same text is parsed again at the
  // next poll and not taken for unchanged.
  if (!status) return false;
  lastText_ = std::move(document.text);
  latest_ = std::move(status);
  return true;
}

}  // namespace receiver
