/*
 * Builds the options for a child process from a test's arguments and descriptor choices, starts
 * the child, and turns its end into one number. The constructor passes the finished options to the
 * Subprocess member, so redirections are settled before the other methods can be called. Waiting
 * either yields that number or kills the child.
 */
#include "player_process.h"

namespace test {
namespace {

SubprocessOptions playerOptions(const std::vector<std::string>& arguments, const PlayerIO& io,
                                const std::string& executable) {
  SubprocessOptions options{.argv = {executable}};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.input = io.inputClosed ? Redirect::closed() : Redirect::pipe();
  // A descriptor of 0 or more wins over outputPath; the default of -1 selects the file.
  options.output = io.outputDescriptor >= 0 ? Redirect::descriptor(io.outputDescriptor)
                                            : Redirect::file(io.outputPath, true);
  options.errors = Redirect::output();
  return options;
}

}  // namespace

PlayerProcess::PlayerProcess(const std::vector<std::string>& arguments, const PlayerIO& io,
                             const std::string& executable)
    : process_(playerOptions(arguments, io, executable)) {}

std::optional<int> PlayerProcess::wait(std::chrono::milliseconds timeout) {
  if (!process_.waitFor(timeout)) {
    process_.kill();
    return std::nullopt;
  }
  const ExitStatus status = *process_.status();
  // An exit with code 3 gives 3, while an end by SIGKILL (9) gives 128 + 9 = 137.
  return status.exited() ? status.code() : 128 + status.signal();
}

std::vector<std::string> sessionArguments(const std::string& directory,
                                          std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--session-dir", directory,        "--session-id",
                                        "session-1",     "--build-id",     "build-1",
                                        "--plugin",      KOBAL_PLUGIN_PATH};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

}  // namespace test
