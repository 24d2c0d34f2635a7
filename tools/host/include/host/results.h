// The host's output folder and what it tells the user about where things are. The
// folder is made when missing and checked for writing before the renderer starts, so
// a folder that cannot take the results is blamed at once; a run that leaves no
// result removes the folder again if it made it.
#pragma once

#include <string>
#include <vector>

namespace host {

// The files a completed run leaves in the output folder.
extern const std::vector<std::string> kResultFiles;

class OutputFolder {
 public:
  // Makes `path` (relative to the working folder) when missing. Throws RunError,
  // naming the folder, when it cannot be made or written in.
  explicit OutputFolder(const std::string& path);
  OutputFolder(OutputFolder&&) = delete;
  OutputFolder& operator=(OutputFolder&&) = delete;
  ~OutputFolder();

  const std::string& path() const noexcept { return path_; }  // absolute, links resolved

 private:
  std::string path_;
  bool made_ = false;
};

// `text` as one word of a POSIX shell command line, for lines a user pastes.
std::string shellQuoted(const std::string& text);

// Gives a finished result file the mode every result has (0600: the results name
// the user's folders and sessions).
void setResultMode(const std::string& path);

}  // namespace host
