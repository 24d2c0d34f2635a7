/*
 * Runs a program with the password database and the environment both naming a throwaway home, and
 * turns the outcome into a ProgramRun. The constructor makes the home folder and the altered
 * password file, and run() mounts that file in the child just before the program starts. Runs of
 * one object share the home, so what one run leaves there the next one finds.
 */
#include "private_home.h"

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/throwaway_home.h"

namespace test {

PrivateHome::PrivateHome(const std::string& scratch)
    : scratch_(scratch), home_(scratch + "/home"), passwd_(scratch + "/passwd") {
  // mkdir also fails when the folder exists, so a second PrivateHome on the same scratch folder
  // throws.
  if (::mkdir(home_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + home_);
  writeFile(passwd_, passwdWithHome(home_));
}

std::string PrivateHome::dataFolder() const {
  return home_ + "/Library/Application Support/Norvi/BrisaneAvatar";
}

ProgramRun PrivateHome::run(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::seconds timeout) {
  const std::string outputFile = scratch_ + "/output-" + std::to_string(++runs_);
  // Declared before the child because beforeExec holds a reference to it.
  const PrivateMounts mounts(passwd_);
  SubprocessOptions options{
      .argv = {program},
      .environment = environmentWith({{"XDG_CACHE_HOME", home_ + "/.cache"}, {"HOME", home_}}),
      .output = Redirect::file(outputFile),
      .errors = Redirect::output(),
      .beforeExec = [&mounts] { return int{mounts.enter()}; }};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  Subprocess child(std::move(options));

  ProgramRun result;
  if (const auto& failure = child.setupFailure()) {
    const std::string reason = std::strerror(failure->error);
    // A refusal to make the namespace is reported for a skip; a failure at another step throws.
    if (PrivateMounts::unavailable(failure->step)) {
      result.unavailable = "cannot make a private mount namespace: " + reason;
      return result;
    }
    throw std::runtime_error("set-up failed at step " + std::to_string(failure->step) + ": " +
                             reason);
  }
  if (!child.waitFor(timeout)) {
    // The host's renderer sees its input end and stops by itself.
    child.kill();
    result.output =
        readFile(outputFile) + "\n(killed after " + std::to_string(timeout.count()) + " s)";
    return result;
  }
  result.exitStatus = child.status()->code();
  result.output = readFile(outputFile);
  return result;
}

}  // namespace test
