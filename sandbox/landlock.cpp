#include "landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "failure.h"

namespace sandbox::landlock {
namespace {

// The installed kernel headers stop before ABI 3; what later ABIs add is declared
// here from the kernel's documented interface.
constexpr std::uint64_t kAccessFsTruncate = 1ULL << 14;        // ABI 3
constexpr std::uint64_t kAccessFsIoctlDev = 1ULL << 15;        // ABI 5
constexpr std::uint64_t kAccessFsResolveUnix = 1ULL << 16;     // ABI 9
constexpr std::uint64_t kAccessNetBindTcp = 1ULL << 0;         // ABI 4
constexpr std::uint64_t kAccessNetConnectTcp = 1ULL << 1;      // ABI 4
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

// struct landlock_ruleset_attr as of ABI 6.
struct RulesetAttr {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};

constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kWriteData = LANDLOCK_ACCESS_FS_WRITE_FILE | kAccessFsTruncate;
constexpr std::uint64_t kWrite =
    kWriteData | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM | LANDLOCK_ACCESS_FS_REFER;
// Rights a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_READ_FILE | kWriteData | kAccessFsIoctlDev | kAccessFsResolveUnix;

// Execution is not handled: the kernel asks for READ_FILE on every program it starts,
// so what may be read may be run, as the profile's default allows. Device requests
// (ioctl) are, on what is opened inside: a device's requests reach past every file
// rule (loop-control makes a device, a loop device attaches any file). Descriptors
// opened before the confinement, the standard ones the program inherits, keep theirs.
constexpr std::uint64_t kHandled = kRead | kWrite | kAccessFsIoctlDev;

// Where the kernel has it (ABI 9), reaching a socket file (connect, and a datagram's
// send to an address) is handled too: on the write rules and the sockets the rules
// allow besides, as the supervisor decides connect, and so also for a datagram socket
// the program inherited, whose sends the filter cannot see.
constexpr int kResolveUnixAbi = 9;

void addRule(int ruleset, PathObjects& objects, const std::string& path, std::uint64_t folderRights,
             std::uint64_t fileRights) {
  // A path that does not exist (such as the macOS folders) confines nothing: the
  // rule is left out, and the kernel refuses what lies there.
  const int object = objects.object(path);
  if (object < 0) return;
  struct stat status {};
  if (::fstat(object, &status) != 0) return;
  const std::uint64_t rights = S_ISDIR(status.st_mode) ? folderRights : fileRights & kFileRights;
  if (rights == 0) return;
  const landlock_path_beneath_attr rule{.allowed_access = rights, .parent_fd = object};
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
    failWithErrno("cannot add the kernel's file rule for " + printable(path), errno);
  }
}

}  // namespace

int abiVersion() {
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version < 0 ? 0 : static_cast<int>(version);
}

Ruleset::Ruleset(const Rules& rules, PathObjects& objects) {
  // TCP connect and bind are refused on every socket, inherited ones included, since
  // no port is granted. Signals and abstract local socket names reach only processes
  // of this domain and the domains nested in it: the supervisor can signal the
  // program, the program neither the supervisor nor anything outside.
  const std::uint64_t resolveUnix = abiVersion() >= kResolveUnixAbi ? kAccessFsResolveUnix : 0;
  const RulesetAttr attr{kHandled | resolveUnix, kAccessNetBindTcp | kAccessNetConnectTcp,
                         kScopeAbstractUnixSocket | kScopeSignal};
  fd_.reset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
  if (!fd_) failWithErrno("cannot create the kernel's ruleset", errno);

  // Landlock cannot grant a folder without what lies beneath it, so a folder named by
  // its exact path is listable with its subfolders here; the supervisor answers every
  // open by the exact path.
  for (const auto& path : rules.readLiterals()) {
    addRule(fd_.get(), objects, path, LANDLOCK_ACCESS_FS_READ_DIR, LANDLOCK_ACCESS_FS_READ_FILE);
  }
  for (const auto& path : rules.readSubpaths()) addRule(fd_.get(), objects, path, kRead, kRead);
  for (const auto& path : rules.writeSubpaths())
    addRule(fd_.get(), objects, path, kWrite | resolveUnix, kWrite | resolveUnix);
  for (const auto& path : rules.sockets()) addRule(fd_.get(), objects, path, 0, resolveUnix);
  // Data may be written only to a file at the exact path; a folder there gets nothing
  // (a folder's data cannot be written).
  for (const auto& path : rules.writeDataLiterals())
    addRule(fd_.get(), objects, path, 0, kWriteData);
  for (const auto& path : rules.ioctlDevices())
    addRule(fd_.get(), objects, path, 0, kAccessFsIoctlDev);
}

void Ruleset::restrictSelf() const {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    failWithErrno("cannot set no_new_privs", errno);
  if (::syscall(SYS_landlock_restrict_self, fd_.get(), 0) != 0) {
    failWithErrno("cannot enter the kernel's confinement", errno);
  }
}

}  // namespace sandbox::landlock
