// Runs producer_child (producer_child.cpp) to its end, its standard error into a file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace kobal::test {

struct ChildRun {
  pid_t pid = -1;
  int exitStatus = -1;  // -1 when it did not exit normally
};

inline ChildRun runProducerChild(const std::string& directory, const char* mode,
                                 const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Truncation leaves only this run's messages in the log.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The argument array takes pointers to writable characters, so each argument gets a string of
  // its own that outlives the spawn.
  std::string program = KOBAL_PRODUCER_CHILD;
  std::string folder = directory;
  std::string what = mode;
  char* argv[] = {program.data(), folder.data(), what.data(), nullptr};
  ChildRun run;
  const int spawned = ::posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // After a failed start exitStatus stays -1, as it does for a child killed by a signal. Going on
  // would be wrong: waitpid with a pid of -1 takes any child of the calling process.
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

}  // namespace kobal::test
