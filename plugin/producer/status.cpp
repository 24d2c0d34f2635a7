#include "producer/status.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "kobal/frame_stream.h"

namespace kobal {
namespace {

// Writes all of `text`; stops at the first call that writes nothing or fails, with no
// retry, and says whether everything went out.
bool writeAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
    if (result <= 0) break;
    written += static_cast<std::size_t>(result);
  }
  return written == text.size();
}

}  // namespace

bool writeJSON(const Writer& writer, std::string_view fileName,
               const platform::json::ObjectWriter& document) try {
  const auto text = document.text();
  if (!text || text->size() > kMaxDocumentBytes) return false;

  const std::string target = platform::paths::join(writer.directory, fileName);
  const std::string temporary = target + "." + platform::newUUID() + ".tmp";
  const int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  const bool complete = writeAll(descriptor, *text);
  ::close(descriptor);
  if (!complete || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
} catch (...) {
  // Out of memory or no randomness for the temporary name: nothing was created.
  return false;
}

bool status(Writer& writer, std::string_view state, std::string_view errorCode) {
  writer.lastStatusTime = platform::monotonicSeconds();
  try {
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
    return writeJSON(writer, stream::kStatusName, report);
  } catch (...) {
    return false;
  }
}

}  // namespace kobal
