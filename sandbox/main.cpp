// sandbox-exec -p PROFILE PROGRAM [ARGUMENT...]
//
// Runs PROGRAM under PROFILE in this very process (the process id stays the
// caller's): it leaves the caller's terminal and session keyring, starts the link
// broker (link_broker.h) while still unconfined, drops every capability, confines
// itself with the kernel's rules (Landlock), starts the supervisor as its child,
// installs the system-call filter whose listener goes to the supervisor, and then
// replaces itself with PROGRAM. Anything it cannot do ends it with one "sandbox-exec: "
// line on standard error and a non-zero status before PROGRAM runs: 1 for the profile
// and the kernel, 126 or 127 for PROGRAM.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capabilities.h"
#include "descriptor_passing.h"
#include "display_socket.h"
#include "failure.h"
#include "landlock.h"
#include "link_broker.h"
#include "path_objects.h"
#include "path_resolver.h"
#include "profile.h"
#include "render_nodes.h"
#include "rules.h"
#include "seccomp_filter.h"
#include "session_keyring.h"
#include "supervisor.h"
#include "terminal.h"
#include "untrusted_display.h"

namespace {

using namespace sandbox;

constexpr int kNotFound = 127;
constexpr int kCannotRun = 126;

// PROGRAM as execvp(3) finds it: a name with a slash as it is, any other in PATH.
std::string findProgram(const std::string& name) {
  auto runnable = [](const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) throw Failure("no program given", kNotFound);
  if (name.find('/') != std::string::npos) {
    if (runnable(name)) return name;
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0)
      failWithErrno("cannot run " + printable(name), errno, kNotFound);
    throw Failure("cannot run " + printable(name) + ": not an executable file", kCannotRun);
  }
  const char* search = std::getenv("PATH");
  const std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string_view folder = folders.substr(start, end - start);
    const std::string path = folder.empty() ? name : std::string(folder) + "/" + name;
    if (runnable(path)) return path;
    start = end + 1;
  }
  throw Failure(printable(name) + ": no such program in PATH", kNotFound);
}

void checkKernel(int landlockAbi, const std::vector<ProcMount>& mounts) {
  if (landlockAbi == 0) throw Failure("the kernel has no Landlock (not built in, or not enabled)");
  if (landlockAbi < landlock::kMinimumAbi) {
    throw Failure("the kernel's Landlock ABI " + std::to_string(landlockAbi) +
                  " cannot keep signals and abstract socket names inside the sandbox (ABI " +
                  std::to_string(landlock::kMinimumAbi) + " or later is needed)");
  }
  if (!seccomp::userNotificationAvailable()) {
    throw Failure(
        "the kernel cannot hand system calls to a supervisor (seccomp user notification)");
  }
  bool procRoot = false;
  for (const auto& mount : mounts) procRoot = procRoot || mount.isRoot;
  if (!procRoot)
    throw Failure("no procfs is mounted, where the supervisor sees the program's paths");
}

[[noreturn]] void run(int argc, char** argv) {
  if (argc < 4 || std::string_view(argv[1]) != "-p") {
    throw Failure("usage: sandbox-exec -p PROFILE PROGRAM [ARGUMENT ...]");
  }
  const Profile profile = parseProfile(argv[2]);
  const std::string program = findProgram(argv[3]);
  const int abi = landlock::abiVersion();
  std::vector<ProcMount> mounts = procMounts();
  checkKernel(abi, mounts);

  leaveCallersTerminal();
  leaveCallersKeyring();
  // Outside the confinement and with the caller's rights, so that the kernel lets it
  // read the host's executable link (a host of uid 0 holds capabilities that a
  // process without them may not look into); only the supervisor gets its socket.
  LinkBrokerProcess broker = startLinkBroker();
  // Before the supervisor starts: it opens files for the program, with its rights.
  dropCapabilities();
  PathObjects objects;
  Rules rules(profile, renderNodes(),
              [&objects](const std::string& path) { return objects.realPath(path); });
  if (const auto display = displaySocket(std::getenv("DISPLAY"))) {
    rules.allowSocket(*display);
    // Still with the caller's rights, which reach the caller's authority file.
    handUntrustedAuthorisation(std::getenv("DISPLAY"), rules.writeSubpaths());
  }
  const landlock::Ruleset ruleset(rules, objects);
  // The kernel holds its rules now: neither the supervisor nor the program is to hold
  // the objects they were made on.
  objects.clear();
  ruleset.restrictSelf();

  auto [runnerEnd, supervisorEnd] = socketPair();
  const pid_t supervisor = ::fork();
  if (supervisor < 0) failWithErrno("cannot start the supervisor", errno);
  if (supervisor == 0) {
    runnerEnd.reset();
    runSupervisor(std::move(supervisorEnd), std::move(broker), rules, std::move(mounts));
  }
  supervisorEnd.reset();
  broker.channel.reset();

  // The program one layer deeper than the supervisor: the kernel lets it neither
  // trace the supervisor nor reach into it.
  ruleset.restrictSelf();
  // Where Yama restricts tracing to descendants, the supervisor (a child) still has
  // to read the program's memory; without Yama the call fails and changes nothing.
  ::prctl(PR_SET_PTRACER, supervisor, 0, 0, 0);

  {
    const platform::UniqueFd listener =
        seccomp::installFilter(supervisedCalls(), supervisedCallsUnlessSelf());
    sendDescriptor(runnerEnd.get(), listener.get());
  }
  char ready = 0;
  ssize_t got;
  do {
    got = ::read(runnerEnd.get(), &ready, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) throw Failure("the supervisor did not start");
  runnerEnd.reset();

  ::execve(program.c_str(), argv + 3, environ);
  failWithErrno("cannot run " + printable(argv[3]), errno,
                errno == ENOENT ? kNotFound : kCannotRun);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    run(argc, argv);
  } catch (const Failure& failure) {
    report(failure.what());
    return failure.exitStatus();
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("unexpected failure");
  }
  return 1;
}
