// The engine stand-in UnityPlayer run as a child process, its standard input a pipe
// for the host's messages. Killed and reaped if still running when destroyed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kobal::bench {

class PlayerProcess {
 public:
  // Throws std::runtime_error when it cannot be started.
  explicit PlayerProcess(const std::vector<std::string>& argv);
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;
  ~PlayerProcess();

  bool sendLine(const std::string& line);
  // Closes its input, which ends the session, and waits: true when it exited with 0.
  bool finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool reaped_ = false;
};

}  // namespace kobal::bench
