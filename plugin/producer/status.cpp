#include "producer/status.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/file_creator.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "kobal/frame_stream.h"
#include "producer/clock.h"

namespace kobal {
namespace {

// Writes all of `text`; stops at the first call that writes nothing or fails, with no
// retry. 0 when everything went out, else the errno of the failed call.
int writeAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
    if (result < 0) return errno;
    if (result == 0) return EIO;
    written += static_cast<std::size_t>(result);
  }
  return 0;
}

// The kinds of report failure logged so far. Guarded by `lock`, which every caller
// of the status writer holds.
std::vector<int> loggedFailures;

}  // namespace

PendingDocument::PendingDocument(const Writer& writer, std::string_view fileName,
                                 const platform::json::ObjectWriter& document) try {
  const auto text = document.text();
  if (!text) {
    prepared_.error = EILSEQ;
    return;
  }
  if (text->size() > kMaxDocumentBytes) {
    prepared_.error = EMSGSIZE;
    return;
  }
  target_ = platform::paths::join(writer.directory, fileName);
  std::string temporary = target_ + "." + platform::newUUID() + ".tmp";
  const int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    prepared_.error = errno;
    return;
  }
  temporary_ = std::move(temporary);
  if (!writer.producerMark.empty()) platform::files::recordCreator(descriptor, writer.producerMark);
  prepared_.error = writeAll(descriptor, *text);
  ::close(descriptor);
} catch (const std::system_error& e) {
  // No randomness for the temporary name: nothing was created.
  prepared_.error = e.code().value() != 0 ? e.code().value() : EIO;
} catch (...) {
  prepared_.error = ENOMEM;
}

PendingDocument::~PendingDocument() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

WriteOutcome PendingDocument::moveIntoPlace() {
  if (!prepared_) return prepared_;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return WriteOutcome{errno};
  temporary_.clear();
  return {};
}

WriteOutcome writeJSON(const Writer& writer, std::string_view fileName,
                       const platform::json::ObjectWriter& document) {
  PendingDocument pending(writer, fileName, document);
  return pending.moveIntoPlace();
}

platform::json::ObjectWriter statusReport(Writer& writer, std::string_view state,
                                          std::string_view errorCode) {
  writer.lastStatusTime = monotonicSeconds();
  platform::json::ObjectWriter report;
  report.addString("schema", stream::kStatusSchema)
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
    loggedFailures.push_back(outcome.error);
    platform::logLine("KobalFrames: cannot write status.json: " +
                      (outcome.error == EMSGSIZE
                           ? std::string("the report is 16384 bytes or longer")
                           : std::generic_category().message(outcome.error)));
  } catch (...) {
    // Out of memory: the report's failure goes unlogged.
  }
}

bool status(Writer& writer, std::string_view state, std::string_view errorCode) {
  WriteOutcome outcome{ENOMEM};
  try {
    outcome = writeJSON(writer, stream::kStatusName, statusReport(writer, state, errorCode));
  } catch (...) {
    // Out of memory while the report was assembled.
  }
  noteStatusFailure(outcome);
  return static_cast<bool>(outcome);
}

}  // namespace kobal
