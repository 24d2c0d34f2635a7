/*
 * Assembles the session's status report from the Writer's fields and replaces JSON documents in
 * two steps, a complete temporary file and then a rename. status() runs the whole path:
 * statusReport reads the counters, a PendingDocument stages the text, and moveIntoPlace puts it
 * under its final name. Refusals come back as false, and status() also turns exceptions into
 * false.
 */
#include "producer/status.h"

#include <fcntl.h>
#include <unistd.h>

#include "kobal/frame_stream.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/uuid.h"
#include "producer/clock.h"

namespace producer {

PendingDocument::PendingDocument(const Writer& writer, std::string_view fileName,
                                 const platform::json::ObjectWriter& document) {
  // A plain try block: the handler of a constructor's function-try-block rethrows.
  try {
    const auto text = document.text();
    // The limit is inclusive: 16383 bytes pass, 16384 are refused while `file_` is still empty, so
    // no file is created.
    if (!text || text->size() > kMaxDocumentBytes) return;
    std::string target = platform::paths::join(writer.directory, fileName);
    // For "status.json" this gives "status.json.<UUID>.tmp", the name pattern removeLeftovers
    // looks for. It sits in the target's own directory, so the rename never crosses file systems.
    std::string temporary = target + "." + platform::newUUID() + ".tmp";
    platform::files::StagedFile& file =
        file_.emplace(AT_FDCWD, std::move(temporary), std::move(target), writer.producerMark);
    prepared_ = file.write(*text) == 0;
  } catch (...) {
    // No randomness for the temporary name, or no memory: nothing was created.
  }
}

// `prepared_` is tested first because `file_` may be empty; it becomes true only after the emplace
// and a full write.
bool PendingDocument::moveIntoPlace() { return prepared_ && file_->moveIntoPlace() == 0; }

bool writeJSON(const Writer& writer, std::string_view fileName,
               const platform::json::ObjectWriter& document) {
  PendingDocument pending(writer, fileName, document);
  return pending.moveIntoPlace();
}

platform::json::ObjectWriter statusReport(Writer& writer, std::string_view state,
                                          std::string_view errorCode) {
  // Stamped before anything is written, so even a report that fails to reach the disk postpones
  // the next periodic "active" report.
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

bool status(Writer& writer, std::string_view state, std::string_view errorCode) {
  try {
    return writeJSON(writer, kobal::stream::kStatusName, statusReport(writer, state, errorCode));
  } catch (...) {
    return false;  // out of memory while the report was assembled
  }
}

}  // namespace producer
