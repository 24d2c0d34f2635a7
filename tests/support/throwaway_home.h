// A throwaway home folder for programs that would otherwise touch the machine's own
// user: in a private mount namespace (and, where the user may not make one, a user
// namespace that maps the user onto itself) a copy of the password database whose
// entry for the current user names the throwaway home is mounted over /etc/passwd.
// The launcher takes the home folder from the password database, never from HOME.
//
// Header only, so that every test program that starts such a child can use it
// without a library of its own.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

// The machine's password database with the home folder of the current user's first
// entry (the one getpwuid answers with) replaced by `home`; an entry is added when
// the user has none.
inline std::string passwdWithHome(const std::string& home) {
  std::ifstream in("/etc/passwd");
  std::ostringstream out;
  const std::string uid = std::to_string(::getuid());
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (fields.size() >= 6 && fields[2] == uid && !found) {
      fields[5] = home;
      line.clear();
      for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ":" : "") + fields[i];
      found = true;
    }
    out << line << '\n';
  }
  if (!found) out << "tester:x:" << uid << ':' << ::getgid() << "::" << home << ":/bin/sh\n";
  return out.str();
}

// The namespace set-up of a child between fork and exec: prepared in the parent, then
// entered in the child with system calls only (the parent may have other threads).
class PrivateMounts {
 public:
  // The step of enter() that failed.
  enum Step : int { kEntered = 0, kNamespace, kUserMap, kPrivate, kPasswd };

  // `passwdCopy`: a file holding the password database the child is to see (unused
  // by enterMounts).
  explicit PrivateMounts(std::string passwdCopy = {})
      : passwd_(std::move(passwdCopy)),
        uidMap_(std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1"),
        gidMap_(std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1") {}

  // In the child: kEntered, or the step that failed with errno set. Afterwards the
  // child's mounts are its own and /etc/passwd is the copy.
  Step enter() const noexcept {
    if (const Step step = enterMounts(); step != kEntered) return step;
    if (::mount(passwd_.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return kPasswd;
    return kEntered;
  }

  // The same without the password database, also for a test process that has no
  // other thread yet (threads it starts afterwards share its mounts): afterwards
  // what it mounts is seen by no other process.
  Step enterMounts() const noexcept {
    if (const Step step = enterNamespace(); step != kEntered) return step;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kPrivate;
    return kEntered;
  }

  // A failure of that step means the machine cannot give a test a private namespace,
  // and the test skips.
  static bool unavailable(int step) {
    return step == kNamespace || step == kUserMap || step == kPrivate;
  }

 private:
  static bool writeAll(const char* path, const std::string& text) noexcept {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
  }

  Step enterNamespace() const noexcept {
    if (::unshare(CLONE_NEWNS) == 0) return kEntered;
    if (errno != EPERM || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNamespace;
    if (!writeAll("/proc/self/setgroups", "deny") || !writeAll("/proc/self/uid_map", uidMap_) ||
        !writeAll("/proc/self/gid_map", gidMap_)) {
      return kUserMap;
    }
    return kEntered;
  }

  std::string passwd_;
  std::string uidMap_;
  std::string gidMap_;
};

}  // namespace test
