// The built UnityPlayer run as a child process: its standard input a pipe that the
// test writes, its standard output and error appended to a file.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/eventually.h"
#include "support/subprocess.h"

namespace test {

// Where the player's standard descriptors lead.
struct PlayerIO {
  std::string outputPath;     // output and errors appended to this file,
  int outputDescriptor = -1;  // or, when given, sent to this descriptor
  bool inputClosed = false;   // standard input closed instead of the test's pipe
};

class PlayerProcess {
 public:
  // Starts `executable` (the built player unless given) with `arguments`.
  PlayerProcess(const std::vector<std::string>& arguments, const std::string& outputPath,
                const std::string& executable = KOBAL_PLAYER_PATH)
      : PlayerProcess(arguments, PlayerIO{.outputPath = outputPath}, executable) {}
  PlayerProcess(const std::vector<std::string>& arguments, const PlayerIO& io,
                const std::string& executable = KOBAL_PLAYER_PATH);

  pid_t pid() const { return process_.pid(); }
  // Writes `line` and a newline; false once the player no longer reads.
  bool send(std::string_view line) { return process_.send(line); }
  void closeInput() { process_.closeInput(); }
  // The exit status (128 + signal when a signal ended it); absent when it did not end
  // within `timeout`, in which case it is killed.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  Subprocess process_;  // killed if it still runs when the player goes
};

// The arguments that configure a session in `directory`, with the built plug-in.
std::vector<std::string> sessionArguments(const std::string& directory,
                                          std::vector<std::string> more = {});

}  // namespace test
