/*
 * Builds the session's JSON documents and puts them in its folder by writing a temporary file and
 * renaming it over the target. A report goes from statusReport through writeJSON and
 * PendingDocument, and the outcome ends in noteStatusFailure. Failures travel back as errno
 * values, with exceptions turned into such values along the way.
 */
#include "producer/status.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "kobal/frame_stream.h"
#include "platform/clock.h"
#include "platform/file_creator.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/uuid.h"
#include "producer/clock.h"

namespace producer {
namespace {

// The kinds of report failure logged so far. Guarded by `lock`, which every caller
// of the status writer holds.
std::vector<int> loggedFailures;

}  // namespace

PendingDocument::PendingDocument(const Writer& writer, std::string_view fileName,
                                 const platform::json::ObjectWriter& document) {
  // A plain try block: the handler of a constructor's function-try-block rethrows.
  try {
    // `prepared_` starts at 0, which reads as success, so every way out of this block has to set
    // it.
    const auto text = document.text();
    if (!text) {
      prepared_.error = EILSEQ;
      return;
    }
    if (text->size() > kMaxDocumentBytes) {
      prepared_.error = EMSGSIZE;
      return;
    }
    std::string target = platform::paths::join(writer.directory, fileName);
    // The fresh UUID keeps two writes of the same document from sharing a temporary name, and
    // staying in the target's folder lets the rename replace the target in one step.
    std::string temporary = target + "." + platform::newUUID() + ".tmp";
    platform::files::StagedFile& file =
        file_.emplace(AT_FDCWD, std::move(temporary), std::move(target));
    if (file.error() == 0 && !writer.producerMark.empty()) {
      platform::files::recordCreator(file.descriptor(), writer.producerMark);
    }
    prepared_.error = file.write(*text);
  } catch (const std::system_error& e) {
    // No randomness for the temporary name: nothing was created.
    prepared_.error = e.code().value() != 0 ? e.code().value() : EIO;
  } catch (...) {
    prepared_.error = ENOMEM;
  }
}

WriteOutcome PendingDocument::moveIntoPlace() {
  // A document refused before any file was made leaves `file_` empty, so this check must come
  // before the dereference.
  if (!prepared_) return prepared_;
  return WriteOutcome{file_->moveIntoPlace()};
}

WriteOutcome writeJSON(const Writer& writer, std::string_view fileName,
                       const platform::json::ObjectWriter& document) {
  PendingDocument pending(writer, fileName, document);
  return pending.moveIntoPlace();
}

platform::json::ObjectWriter statusReport(Writer& writer, std::string_view state,
                                          std::string_view errorCode) {
  // Stamped when the report is assembled, even if the write then fails. After a failure at 10.0 s,
  // the periodic active report is not due again until 10.25 s.
  writer.lastStatusTime = monotonicSeconds();
  platform::json::ObjectWriter report;
  report.addString("schema", kobal::stream::kStatusSchema)
      .addString("sessionID", writer.sessionID)
      .addString("buildID", writer.buildID)
      .addInt32("producerPID", static_cast<std::int32_t>(::getpid()))
      .addString("state", state)
      .addString("errorCode", errorCode)
      .addUInt64("appliedControlSequence", writer.appliedControlSequence)
      .addUInt64("presentationGeneration", writer.presentationGeneration)
      .addString("streamFile", writer.streamFile)
      .addUInt64("firstFrameSequenceForControl", writer.firstFrameSequenceForControl)
      .addUInt64("completedFrames", writer.completedFrames)
      .addUInt64("droppedFrames", writer.droppedFrames)
      .addUInt32("consecutiveGPUFailures", writer.consecutiveGPUFailures);
  return report;
}

void noteStatusFailure(WriteOutcome outcome) {
  if (outcome) return;
  try {
    if (std::find(loggedFailures.begin(), loggedFailures.end(), outcome.error) !=
        loggedFailures.end()) {
      return;
    }
    // Recorded before the message is built: if that runs out of memory, this errno still counts as
    // logged and is not tried again.
    loggedFailures.push_back(outcome.error);
    platform::logLine("KobalFrames: cannot write status.json: " +
                      (outcome.error == EMSGSIZE
                           ? std::string("the report is 16384 bytes or longer")
                           : std::generic_category().message(outcome.error)));
  } catch (...) {
    // Out of memory: the report's failure goes unlogged.
  }
}

// The GPU completion handler calls this before it clears `busy` and lowers `gpuCallbacks`; an
// exception escaping from here would skip both.
bool status(Writer& writer, std::string_view state, std::string_view errorCode) {
  // Stays ENOMEM if the assignment below is never reached.
  WriteOutcome outcome{ENOMEM};
  try {
    outcome = writeJSON(writer, kobal::stream::kStatusName, statusReport(writer, state, errorCode));
  } catch (...) {
    // Out of memory while the report was assembled.
  }
  noteStatusFailure(outcome);
  return static_cast<bool>(outcome);
}

}  // namespace producer
