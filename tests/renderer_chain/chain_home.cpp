/*
 * Sets up a throwaway home and starts programs that take it for the user's own. ChainHome makes
 * the folder and a password file naming it; HomeProcess starts a program with that home's
 * environment and enters its private mounts before the exec. The ChainHome must exist first and is
 * only borrowed while a process starts.
 */
#include "chain_home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/messages.h"
#include "support/temp_dir.h"

namespace test {

// The scratch folder must be fresh, as an existing home makes mkdir fail. mounts_ gets only the
// path here; the file is written in the body, before any process can enter the mounts.
ChainHome::ChainHome(const std::string& scratch)
    : home_(scratch + "/home"), passwd_(scratch + "/passwd"), mounts_(passwd_) {
  if (::mkdir(home_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + home_);
  writeFile(passwd_, passwdWithHome(home_));
}

std::string ChainHome::dataFolder() const {
  return home_ + "/Library/Application Support/Norvi/BrisaneAvatar";
}

std::string ChainHome::logsFolder() const { return dataFolder() + "/Renderer/Logs"; }

std::string ChainHome::cacheFolder() const { return home_ + "/.cache"; }

// Walks down the path and makes only what is longer than the home's own path. With the home
// /tmp/t/home and the path /tmp/t/home/.cache/session, it passes over the first four prefixes,
// then makes .cache and session. Only lengths are compared, so the path must really lie inside the
// home.
std::string ChainHome::makeFolder(const std::string& path) const {
  std::string partial;
  for (const auto& component : std::filesystem::path(path)) {
    partial = (std::filesystem::path(partial) / component).string();
    if (partial.size() > home_.size() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot make " + partial);
    }
  }
  return path;
}

std::vector<std::string> ChainHome::environment() const {
  return environmentWith({{"XDG_CACHE_HOME", cacheFolder()}, {"HOME", home_}});
}

HomeProcess::HomeProcess(const ChainHome& home, const std::string& program,
                         const std::vector<std::string>& arguments, const std::string& outputFile)
    : process_([&] {
        SubprocessOptions options{.argv = {program},
                                  .environment = home.environment(),
                                  .input = Redirect::pipe(),
                                  .output = Redirect::file(outputFile),
                                  .errors = Redirect::output()};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.beforeExec = [&mounts = home.mounts()] { return int{mounts.enter()}; };
        return options;
      }()) {
  // A machine that does not allow private mounts is a reason to skip, so it is kept as text. Any
  // other set-up failure throws, so that a real fault does not pass as a skip.
  if (const auto& failure = process_.setupFailure()) {
    const std::string reason = std::strerror(failure->error);
    if (!PrivateMounts::unavailable(failure->step)) {
      throw std::runtime_error("set-up failed at step " + std::to_string(failure->step) + ": " +
                               reason);
    }
    unavailable_ = "cannot make a private mount namespace: " + reason;
  }
}

std::optional<int> HomeProcess::wait(std::chrono::milliseconds timeout) {
  if (!process_.waitFor(timeout)) return std::nullopt;
  return process_.status()->code();
}

// The sequence and the generation are both fixed at 1, so this serves as the first message of a
// session.
std::string activateMessage(bool still) {
  return controlState()
      .changed({{"sequence", "1"},
                {"presentationGeneration", "1"},
                {"reducesMotion", still ? "true" : "false"},
                {"clip", still ? "\"still\"" : "\"idle\""}})
      .text();
}

}  // namespace test
