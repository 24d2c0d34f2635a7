/*
 * Fabricates what a departed renderer leaves behind: a process identifier no longer running, a
 * creator mark to go with it, and a session folder whose status document carries both.
 */
#include "stale_session.h"

#include <fcntl.h>

#include <filesystem>
#include <stdexcept>

#include "kobal/frame_stream.h"
#include "platform/file_creator.h"
#include "platform/producer_mark.h"
#include "platform/unique_fd.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace bench {

pid_t endedProcess() {
  test::Subprocess ended([] { return 0; });
  ended.wait();
  return ended.pid();
}

std::string markLike(pid_t pid) {
  const std::string own = platform::producerMarkOfThisProcess();
  if (own.empty()) throw std::runtime_error("cannot read this process's launch date");
  // Keeps everything from the first space on and swaps the number before it: "812 rest" becomes
  // "4242 rest" for pid 4242.
  return std::to_string(pid) + own.substr(own.find(' '));
}

void layOutSession(const std::string& folder, pid_t producer, const std::string& mark) {
  // Creates one level only, so the parent folder must already exist.
  std::filesystem::create_directory(folder);
  const std::string status = folder + "/" + kobal::stream::kStatusName;
  test::writeFile(status, "{\"producerPID\":" + std::to_string(producer) + ",\"state\":\"live\"}");
  // The mark goes on through an open descriptor, so the document has to be written first.
  const platform::UniqueFd fd(::open(status.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || !platform::files::recordCreator(fd.get(), mark)) {
    throw std::runtime_error("cannot mark " + status + " (the file system keeps no attributes?)");
  }
}

}  // namespace bench
