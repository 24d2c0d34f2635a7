/*
 * Runs a virtual X server as a child process for as long as its Xvfb object lives. The server
 * picks a free display number itself and reports it through a pipe, so test processes running side
 * by side need not agree on numbers.
 */
#include "support/xvfb.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(10);

// Needed because Subprocess does not search PATH. Empty entries are skipped, and a fixed list
// stands in when PATH is unset.
std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

// Sets `missing` and returns null only when the program is not found; a server that fails to start
// throws, and unwinding then kills and reaps the child.
std::unique_ptr<Xvfb> Xvfb::start(std::string& missing, const std::vector<std::string>& arguments) {
  const std::string program = findOnPath("Xvfb");
  if (program.empty()) {
    missing = "Xvfb is not installed (Debian package xvfb)";
    return nullptr;
  }
  // The display number comes on its standard output, with a newline, once it takes
  // connections.
  const pid_t parent = ::getpid();
  std::vector<std::string> argv = {program, "-displayfd", "1", "-nolisten",
                                   "tcp",   "-screen",    "0", "1280x1024x24"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto process =
      std::make_unique<Subprocess>(SubprocessOptions{.argv = std::move(argv),
                                                     .input = Redirect::null(),
                                                     .output = Redirect::pipe(),
                                                     .errors = Redirect::null(),
                                                     .beforeExec = [parent] {
                                                       // Gone with the test, even when the test
                                                       // dies.
                                                       ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                                                       // The death signal covers only a parent that dies
                                                       // after the prctl call. If it died earlier, the
                                                       // child has a new parent by now, and answering 1
                                                       // ends it before exec.
                                                       return ::getppid() == parent ? 0 : 1;
                                                     }});
  const std::optional<std::string> number = process->readLine(kStartLimit);
  // No line means that the time ran out or that the server closed its output, for instance by
  // exiting.
  if (!number || number->empty()) throw std::runtime_error(program + " did not start a display");
  std::string name = ":";
  // A reported "99" gives the name ":99".
  name += *number;
  return std::unique_ptr<Xvfb>(new Xvfb(std::move(process), std::move(name)));
}

Xvfb::~Xvfb() {
  // SIGTERM comes first so that the server can clean up after itself.
  process_->signal(SIGTERM);
  // A server that does not end on its own is ended, so that a test never waits on it.
  if (!process_->waitFor(kStopLimit)) process_->kill();
}

}  // namespace test
