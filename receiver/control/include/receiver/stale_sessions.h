// Session directories that an earlier host left behind: a host killed outright never
// removes its own. At start the host removes every session directory whose renderer
// is gone. Its renderer is the process that made the session's documents, by the mark
// each carries (platform/producer_mark.h: its process identifier and launch date),
// so that a new process under a reused identifier does not keep a dead session
// alive; a document without a mark is judged by its "producerPID" alone (the one
// fallback, as the plug-in judges an unmarked stream file by the identifier in its
// name). A directory with no readable document is left alone: its host may still be
// starting its renderer.
//
// Everything in Sessions is the renderer's to change: each entry is entered without
// following a link, its documents are read through that folder, and it is removed
// only when it is still the folder that was read.
#pragma once

#include <string>
#include <vector>

#include "platform/open_folder.h"

namespace receiver {

struct StaleSweep {
  std::vector<std::string> removed;     // session directories whose renderer is gone
  std::vector<std::string> notFolders;  // entries that are links, files or devices, left alone
};

StaleSweep removeStaleSessions(const platform::files::OpenFolder& sessions);

}  // namespace receiver
