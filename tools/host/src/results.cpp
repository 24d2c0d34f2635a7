#include "host/results.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/run.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace host {

const std::vector<std::string> kResultFiles = {"contact-sheet.png", "last-frame.png", "summary.txt",
                                               "summary.json", "isolation-probe.json"};

OutputFolder::OutputFolder(const std::string& path) {
  std::error_code error;
  made_ = std::filesystem::create_directories(path, error);
  const std::optional<std::string> real = platform::paths::realPath(path);
  if (error || !real || platform::files::itemType(*real) != platform::files::ItemType::folder) {
    throw RunError("cannot create the output folder " + path +
                   (error ? ": " + error.message() : ""));
  }
  path_ = *real;
  // Writing a file is the only sure test: access() does not see a read-only mount
  // on every system, nor a full disk.
  std::string probe = platform::paths::join(path_, ".write-test-XXXXXX");
  const platform::UniqueFd written(::mkstemp(probe.data()));
  if (!written) {
    const std::string reason = std::strerror(errno);
    if (made_) ::rmdir(path_.c_str());
    throw RunError("cannot write in the output folder " + path_ + ": " + reason);
  }
  ::unlink(probe.c_str());
}

OutputFolder::~OutputFolder() {
  // rmdir removes only an empty folder, which is what a run without results leaves.
  if (made_) ::rmdir(path_.c_str());
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void setResultMode(const std::string& path) { ::chmod(path.c_str(), S_IRUSR | S_IWUSR); }

}  // namespace host
