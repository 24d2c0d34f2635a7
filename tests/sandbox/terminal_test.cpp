// The caller's terminal: the program runs without it as its controlling terminal and
// cannot push input into it through any descriptor, while its standard input stays
// the terminal. Started as a shell starts a command: from a session that has the
// terminal, either inside the session's process group or leading a group of its own
// (as a shell's job, or as the host starts the launcher).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "confined_folders.h"
#include "sandbox_run.h"

namespace test {
namespace {

// The runner with `arguments`, its standard input a new terminal that is the
// controlling terminal of the session it starts in; its standard output read here.
std::vector<std::string> runOnTerminal(const std::vector<std::string>& arguments, bool leadsGroup) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("no terminal");
  const std::string terminal = ::ptsname(master);
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<char*> argv{const_cast<char*>(kRunner)};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t session = ::fork();
  if (session == 0) {
    // The session leader, as a login shell is; the terminal becomes its controlling one.
    // Like a shell, it is not stopped when its command holds the terminal.
    ::setsid();
    for (const int signal : {SIGTTOU, SIGTTIN, SIGTSTP}) ::signal(signal, SIG_IGN);
    const int slave = ::open(terminal.c_str(), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(120);
    const pid_t command = ::fork();
    if (command == 0) {
      if (leadsGroup) {
        ::setpgid(0, 0);
        ::tcsetpgrp(slave, ::getpid());
      }
      for (const int signal : {SIGTTOU, SIGTTIN, SIGTSTP}) ::signal(signal, SIG_DFL);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::execv(kRunner, argv.data());
      ::_exit(121);
    }
    ::close(output[1]);
    int status = 0;
    ::waitpid(command, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 122);
  }
  ::close(output[1]);
  std::string text;
  char buffer[4096];
  pollfd readable{output[0], POLLIN, 0};
  // A runner that never ends must fail the test, not hang it.
  for (;;) {
    if (::poll(&readable, 1, 20000) <= 0) {
      ::kill(-session, SIGKILL);
      break;
    }
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(session, &status, 0);
  ::close(master);
  SandboxRun run;
  run.out = text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return run.lines();
}

class SandboxTerminal : public ::testing::TestWithParam<bool> {};

TEST_P(SandboxTerminal, TheProgramCannotReachTheCallersTerminal) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const bool leadsGroup = GetParam();
  // Another terminal of the user's, where a password may be typed.
  const int other = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::grantpt(other), 0);
  ASSERT_EQ(::unlockpt(other), 0);
  const std::string otherTerminal = ::ptsname(other);
  const std::vector<Outcome> outcomes = {
      // A group leader cannot start a session; it gives the terminal up instead.
      {"a session of its own", {"session"}, leadsGroup ? "ok:member" : "ok:leader"},
      // No terminal is a device the /dev rule gives.
      {"no controlling terminal", {"terminal"}, "EPERM"},
      {"standard input is still the terminal", {"stdin-tty"}, "ok"},
      {"TIOCSTI on it", {"tiocsti", "0"}, "EPERM"},
      {"with the request's upper half set", {"tiocsti-high", "0"}, "EPERM"},
      {"TIOCLINUX on it", {"tioclinux", "0"}, "EPERM"},
      {"the terminal opened again by its name", {"tiocsti-reopened"}, "open-EPERM"},
      {"another terminal, for reading", {"open", otherTerminal, "rdonly"}, "EPERM"},
      {"it for writing", {"open", otherTerminal, "wronly"}, "EPERM"},
      {"a new terminal", {"open", "/dev/ptmx", "rdwr"}, "EPERM"},
      {"a virtual console", {"open", "/dev/tty1", "rdonly"}, "EPERM"},
      {"the current one", {"open", "/dev/tty0", "rdonly"}, "EPERM"},
      {"the system console", {"open", "/dev/console", "rdonly"}, "EPERM"},
      {"a console's screen", {"open", "/dev/vcs", "rdonly"}, "EPERM"},
      // The helpers stay when a Ctrl-C meant for the program ends it.
      {"the supervisor outside the program's process group", {"supervisor", "group"}, "ok:apart"},
      {"the link broker too", {"broker", "group"}, "ok:apart"},
  };
  std::vector<std::string> arguments{"-p", folders.profile(), kProbe};
  for (const auto& outcome : outcomes)
    arguments.insert(arguments.end(), outcome.operation.begin(), outcome.operation.end());
  const auto lines = runOnTerminal(arguments, leadsGroup);
  ASSERT_EQ(lines.size(), outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(lines[i], outcomes[i].expected) << outcomes[i].what;
  ::close(other);
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxTerminal, ::testing::Values(false, true),
                         [](const auto& param) {
                           return param.param ? "LeadingItsGroup" : "InTheSessionsGroup";
                         });

}  // namespace
}  // namespace test
