/*
 * Runs a program as if a scratch folder held the current user's home, and collects its exit status
 * and output. The constructor makes the home folder and a password file naming it; run() then
 * forks a child that enters its own mount namespace, binds that file over /etc/passwd and starts
 * the program. The child reports a failed step through a pipe, which the parent reads before it
 * waits with a time limit.
 */
#include "private_home.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace kobal::test {
namespace {

// Steps of the child's set-up; a failure reports the step and errno through a pipe.
enum Step : int { kNamespace = 1, kUserMap, kPrivate, kPasswd, kOutput, kExec };

[[noreturn]] void failStep(int pipe, int step) {
  // errno is copied before write can change it. _exit then leaves without running exit handlers or
  // flushing buffers inherited from the parent.
  const int report[2] = {step, errno};
  [[maybe_unused]] auto ignored = ::write(pipe, report, sizeof report);
  ::_exit(127);
}

bool writeAll(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// A private mount namespace; a user namespace first where the user lacks the right.
bool enterNamespace(int pipe, const std::string& uidMap, const std::string& gidMap) {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  if (errno != EPERM) return false;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // The order matters: without privileges the kernel refuses gid_map until setgroups is denied.
  if (!writeAll("/proc/self/setgroups", "deny") || !writeAll("/proc/self/uid_map", uidMap) ||
      !writeAll("/proc/self/gid_map", gidMap)) {
    failStep(pipe, kUserMap);
  }
  return true;
}

// The machine's password database with the current user's home folder replaced.
std::string passwdWithHome(const std::string& home) {
  std::ifstream in("/etc/passwd");
  std::ostringstream out;
  const std::string uid = std::to_string(::getuid());
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    // Index 5 is the home folder, and the uid is compared as text. For uid 1000,
    // dev:x:1000:1000::/home/dev:/bin/sh comes back with only /home/dev changed.
    if (fields.size() >= 6 && fields[2] == uid && !found) {
      fields[5] = home;
      line.clear();
      for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ":" : "") + fields[i];
      found = true;
    }
    out << line << '\n';
  }
  // Without a line for this uid, a lookup in the file would not find the private home.
  if (!found) out << "tester:x:" << uid << ':' << ::getgid() << "::" << home << ":/bin/sh\n";
  return out.str();
}

}  // namespace

PrivateHome::PrivateHome(const std::string& scratch)
    : scratch_(scratch), home_(scratch + "/home"), passwd_(scratch + "/passwd") {
  // mkdir also fails when the folder exists, so a scratch folder serves one PrivateHome only.
  if (::mkdir(home_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + home_);
  writeFile(passwd_, passwdWithHome(home_));
}

std::string PrivateHome::dataFolder() const {
  return home_ + "/Library/Application Support/Norvi/BrisaneAvatar";
}

ProgramRun PrivateHome::run(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::seconds timeout) {
  const std::string outputFile = scratch_ + "/output-" + std::to_string(++runs_);
  // Maps the user's own id to itself, as in "1000 1000 1". It is read here because in a new user
  // namespace getuid gives the overflow id until the map is written.
  const std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
  const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";

  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["XDG_CACHE_HOME"] = home_ + "/.cache";
  variables["HOME"] = home_;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
  // The pointers are taken once envStrings is complete, as a growing vector moves its strings.
  std::vector<char*> envp;
  for (auto& text : envStrings) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argStrings) argv.push_back(text.data());
  argv.push_back(nullptr);

  int report[2];
  // Close-on-exec signals success: starting the program closes the write end, and the parent reads
  // end of file.
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only system calls from here on: the parent may have other threads.
    ::close(report[0]);
    if (!enterNamespace(report[1], uidMap, gidMap)) failStep(report[1], kNamespace);
    // Has to precede the bind mount, which could otherwise spread to the rest of the machine
    // through shared mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      failStep(report[1], kPrivate);
    }
    if (::mount(passwd_.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
      failStep(report[1], kPasswd);
    }
    // The dup2 copies lack close-on-exec, so both streams stay open in the program and share one
    // file offset.
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) {
      failStep(report[1], kOutput);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    failStep(report[1], kExec);
  }

  ::close(report[1]);
  int failure[2] = {0, 0};
  // Blocks until the program starts or a step fails, so set-up does not count towards the time
  // limit. Had the parent kept its own write end open, end of file would never come.
  const ssize_t got = ::read(report[0], failure, sizeof failure);
  ::close(report[0]);

  ProgramRun result;
  const auto limit = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= limit) {
      // The host's renderer sees its input end and stops by itself.
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.output = readFile(outputFile) + "\n(killed after " +
                      std::to_string(timeout.count()) + " s)";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const std::string reason = std::strerror(failure[1]);
    // These steps depend on what the machine permits, so the caller gets a reason instead of an
    // exception. The others throw: a program that does not exist ends at step 6, kExec.
    if (failure[0] == kNamespace || failure[0] == kUserMap || failure[0] == kPrivate) {
      result.unavailable = "cannot make a private mount namespace: " + reason;
      return result;
    }
    throw std::runtime_error("set-up failed at step " + std::to_string(failure[0]) + ": " + reason);
  }
  // A program ended by a signal has no exit status and gives -1.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = readFile(outputFile);
  return result;
}

}  // namespace kobal::test
