/*
 * Sweeps the sessions folder for directories whose producers have ended. Each session's status and
 * descriptor documents are asked for their producer, and the directory goes when at least one
 * names a producer and none of those named still runs. A session without such a document, perhaps
 * one just starting, is left alone.
 */
#include "receiver/stale_sessions.h"

#include <sys/stat.h>

#include <optional>

#include "kobal/frame_stream.h"
#include "platform/file_creator.h"
#include "platform/json_reader.h"
#include "platform/producer_mark.h"
#include "receiver/folder_file.h"
#include "receiver/session_folder.h"

namespace receiver {
namespace {

// The producer of the document `name` in `session`; absent when there is no
// readable document there or it names none.
std::optional<platform::MarkedProducer> producerOf(const platform::files::OpenFolder& session,
                                                   const char* name) {
  const SessionFile file = openInFolder(session, name);
  if (file.outcome != SessionFile::Outcome::opened) return std::nullopt;
  // A creator recorded on the file takes precedence; the document's text is consulted when there
  // is none.
  if (const std::optional<std::string> mark = platform::files::recordedCreator(file.fd.get())) {
    return platform::parseProducerMark(*mark);
  }
  const DocumentText text = readDocument(file);
  if (text.outcome != DocumentText::Outcome::read) return std::nullopt;
  const platform::json::Document document(text.text);
  const std::optional<std::int64_t> pid = document.root().find("producerPID").asInt64();
  // Rejected before the narrowing cast: 3000000000 is above INT32_MAX (2147483647) and would
  // otherwise turn into a different pid.
  if (!pid || *pid <= 0 || *pid > INT32_MAX) return std::nullopt;
  return platform::MarkedProducer{static_cast<std::int32_t>(*pid), std::nullopt};
}

}  // namespace

StaleSweep removeStaleSessions(const platform::files::OpenFolder& sessions) {
  StaleSweep sweep;
  const auto names = sessions.names();
  if (!names) return sweep;
  for (const std::string& name : *names) {
    const std::optional<platform::files::OpenFolder> session = sessions.enter(name);
    struct stat identity {};
    if (!session || ::fstat(session->descriptor(), &identity) != 0) {
      // A name that vanished since the listing is skipped silently; whatever is still there but
      // could not be opened as a folder is reported.
      if (sessions.itemType(name) != platform::files::ItemType::none) {
        sweep.notFolders.push_back(name);
      }
      continue;
    }
    bool anyDocument = false;
    bool alive = false;
    for (const char* file : {kobal::stream::kStatusName, kobal::stream::kDescriptorName}) {
      if (const auto producer = producerOf(*session, file)) {
        anyDocument = true;
        alive = alive || platform::producerRuns(*producer);
      }
    }
    // The identity dates from before the documents were read, so a folder put under this name
    // since then fails the comparison and stays.
    if (anyDocument && !alive && removeSessionFolder(sessions, name, identity)) {
      sweep.removed.push_back(name);
    }
  }
  return sweep;
}

}  // namespace receiver
