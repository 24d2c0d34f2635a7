// The program the sandbox tests run confined. Its arguments are operations, each a
// word followed by its operands; it prints one line per operation: "ok", "ok:" and
// what was read, or the name of the errno ("EPERM"). Any operation may be prefixed
// with "thread", which runs it on a thread of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <linux/openat2.h>
#include <linux/random.h>
#include <linux/userfaultfd.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives the symbolic name that tests compare with, such as "EPERM". The GNU call returns null for
// a number it has no name for, so 9999 comes out as "errno 9999".
std::string failure(int error) {
  const char* name = ::strerrorname_np(error);
  return name != nullptr ? std::string(name) : std::string("errno ").append(std::to_string(error));
}

// Reads errno, so nothing that could change it may run between the call and this; callers with a
// descriptor to close store the outcome first. A result of zero or more is a success, which lets a
// new descriptor be passed in as it is.
std::string result(int rc) { return rc < 0 ? failure(errno) : "ok"; }

// Builds open flags from a comma-separated list: "wronly,creat" gives O_WRONLY | O_CREAT |
// O_CLOEXEC. An unknown word makes `at` throw, which nothing here catches, so a mistyped test ends
// the probe instead of opening with other flags.
int flagsOf(const std::string& text) {
  static const std::map<std::string, int> names = {
      {"rdonly", O_RDONLY},   {"wronly", O_WRONLY},     {"rdwr", O_RDWR},
      {"creat", O_CREAT},     {"excl", O_EXCL},         {"trunc", O_TRUNC},
      {"path", O_PATH},       {"nofollow", O_NOFOLLOW}, {"directory", O_DIRECTORY},
      {"tmpfile", O_TMPFILE}, {"nonblock", O_NONBLOCK}, {"append", O_APPEND}};
  int flags = O_CLOEXEC;
  std::size_t start = 0;
  // For "rdwr" the first round ends at 4 and sets start to 5, which is past the size and ends the
  // loop. An empty text still enters once and fails on the empty word.
  while (start <= text.size()) {
    // For the last word find returns npos, which min brings back to the end of the text.
    const auto end = std::min(text.find(',', start), text.size());
    flags |= names.at(text.substr(start, end - start));
    start = end + 1;
  }
  return flags;
}

// Reads to the end of the file. A read error ends the loop in the same way, so the caller gets
// what came before it and no sign of the error.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Only tells whether the open is allowed: the descriptor is closed at once. The mode 0600 matters
// only where the flags can create a file. Callers add O_CLOEXEC themselves.
std::string openWith(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return failure(errno);
  ::close(fd);
  return "ok";
}

// Once the supervisor is ended no file opens: exit handlers that read files (a
// sanitizer's leak check) are skipped then.
bool supervisorEnded = false;

// The runner's helpers, its children and so the program's, in the order they were
// started: the link broker (before the runner confined itself), then the supervisor.
pid_t helper(std::size_t index) {
  // The list is kept per thread, and the id of the main thread equals the process id, so this
  // reads the main thread's children. Children started by the program itself would come after the
  // helpers.
  std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  pid_t pid = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    // Reset before each read, because a read at the end of the list leaves the variable alone.
    // With one child 120, helper(1) would otherwise return 120 again; now it returns 0, which
    // onHelper reports as no such helper.
    pid = 0;
    children >> pid;
  }
  return pid;
}

// The arguments for socket() and socketpair(); `type` may carry SOCK_CLOEXEC along with the type
// proper.
struct SocketKind {
  int family;
  int type;
};

// An unknown name aborts, so a mistake in a test's arguments can't pass for an outcome of the
// socket call.
SocketKind socketKindOf(const std::string& name) {
  if (name == "inet") return {AF_INET, SOCK_STREAM};
  if (name == "inet6") return {AF_INET6, SOCK_STREAM};
  if (name == "netlink") return {AF_NETLINK, SOCK_RAW};
  if (name == "packet") return {AF_PACKET, SOCK_RAW};
  if (name == "unix") return {AF_UNIX, SOCK_STREAM};
  if (name == "unix-seqpacket") return {AF_UNIX, SOCK_SEQPACKET};
  if (name == "unix-dgram") return {AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC};
  // The kernel makes a local raw socket a datagram one.
  if (name == "unix-raw") return {AF_UNIX, SOCK_RAW | SOCK_CLOEXEC};
  std::abort();
}

// readlink adds no NUL and says nothing when it cuts the text, so the returned length decides the
// size of the string and a target longer than `size` comes back shortened.
std::string readLink(const std::string& path, std::size_t size) {
  std::string text(size, '\0');
  const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
  if (length < 0) return failure(errno);
  text.resize(static_cast<std::size_t>(length));
  return "ok:" + text;
}

// Tries one way of reaching a helper process and reports how the kernel or the sandbox answered.
// The helper's id comes from `helper`, and descriptor 3 is the one the broker's test finds its
// socket at.
std::string onHelper(pid_t pid, const std::string& what) {
  // Id 0 must not get further: to getpgid and prlimit it means the calling process and to kill its
  // whole process group, so a missing helper would turn the operation on the probe itself.
  if (pid <= 0) return "no such helper";
  const std::string entry = "/proc/" + std::to_string(pid);
  if (what == "mem") return openWith(entry + "/mem", O_RDWR | O_CLOEXEC);
  // The kernel doesn't open a socket through such a link, so where nothing refuses access to the
  // folder the answer is ENXIO and not "ok".
  if (what == "fd") return openWith(entry + "/fd/3", O_RDONLY | O_CLOEXEC);
  if (what == "status") return openWith(entry + "/status", O_RDONLY | O_CLOEXEC);
  if (what == "exe") return readLink(entry + "/exe", 4096);
  if (what == "pid") return "ok:" + std::to_string(pid);
  // Whether the terminal's signals for the program's group would reach it.
  if (what == "group") {
    // The terminal signals a whole foreground group at once, so a helper in the program's group
    // would get the same Ctrl-C as the program.
    const pid_t group = ::getpgid(pid);
    if (group < 0) return failure(errno);
    return group == ::getpgrp() ? "ok:program's" : "ok:apart";
  }
  if (what == "ptrace")
    return result(static_cast<int>(::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr)));
  if (what == "vm") {
    char byte;
    // Permission is checked before the remote memory is touched, so a refusal shows as EPERM
    // whatever lies at the address; an unmapped address would give EFAULT.
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(0x400000), 1};
    return result(static_cast<int>(::process_vm_readv(pid, &local, 1, &remote, 1, 0)));
  }
  if (what == "getfd") {
    // The pidfd only names the process; it is pidfd_getfd below that needs the right to inspect it
    // and would copy the descriptor. A failure of either step is reported by its errno alone.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return failure(errno);
    const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, 3, 0));
    return result(fd);
  }
  if (what == "prlimit") {
    // Descriptors already open would stay, but a new one would need a number below 1, so a call
    // that succeeds leaves the helper's later opens failing.
    const rlimit one{1, 1};
    return result(::prlimit(pid, RLIMIT_NOFILE, &one, nullptr));
  }
  if (what == "kill") {
    // The helper is a child of this process, so it can be waited for here. Returning only after
    // that makes the next operation run when the helper is surely gone, not while it is still
    // ending.
    if (::kill(pid, SIGKILL) != 0) return failure(errno);
    ::waitpid(pid, nullptr, 0);
    supervisorEnded = true;
    return "ok";
  }
  std::abort();
}

// readlink into a buffer of `size` bytes and two more, all '#' before the call: the
// result and the whole buffer, which shows how much was written.
std::string readLinkSized(const std::string& path, long size) {
  // With size 1 the buffer is "###", and a target starting with "/" gives "ok:1:/##". A negative
  // size still gets two bytes here, while the unchanged value goes to the kernel, which answers
  // EINVAL.
  std::string buffer(static_cast<std::size_t>(std::max(size, 0L)) + 2, '#');
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), static_cast<std::size_t>(size));
  if (length < 0) return failure(errno);
  return "ok:" + std::to_string(length) + ":" + buffer;
}

// readlink into memory the program may read but not write.
std::string readLinkIntoReadOnly(const std::string& path) {
  // The kernel can find the link's text but can't store it in a page without write permission, so
  // a readlink that is otherwise allowed ends with EFAULT. The "mmap-" prefix keeps a failed setup
  // apart from that.
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return "mmap-" + failure(errno);
  const ssize_t length = ::readlink(path.c_str(), static_cast<char*>(page), 4096);
  // Taken before munmap, which could change errno.
  const std::string outcome = length < 0 ? failure(errno) : "ok:" + std::to_string(length);
  ::munmap(page, 4096);
  return outcome;
}

// How many of the program's descriptors are sockets.
std::string socketCount() {
  // Asks about each number from 0 to 1023 directly, without opening /proc; fstat fails on a number
  // that isn't open, which then doesn't count. Higher numbers aren't looked at.
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) ++count;
  }
  return "ok:" + std::to_string(count);
}

// Both ends of a FIFO opened for blocking, from two threads of this program.
std::string fifoBothEnds(const std::string& path) {
  // An existing path gives EEXIST, so each call needs a path of its own.
  if (::mkfifo(path.c_str(), 0600) != 0) return failure(errno);
  std::string reader;
  // A blocking open of one end returns only when the other end is opened too, so both must be
  // pending at the same time. Should opens be served strictly one after the other, neither would
  // return and main's alarm would end the probe.
  std::thread readSide([&] { reader = openWith(path, O_RDONLY | O_CLOEXEC); });
  const std::string writer = openWith(path, O_WRONLY | O_CLOEXEC);
  readSide.join();
  // `reader` is written by the other thread and may be read only after the join. A failed reader
  // is reported first, otherwise the writer's outcome stands for both.
  return reader == "ok" ? writer : reader;
}

// Empty, but needed: the default action of SIGUSR1 ends the process, and an ignored signal would
// not interrupt the open.
void interrupted(int) {}

// `count` blocking opens of a FIFO that no one else opens, each ended by a signal
// (whose handler does not restart the call): how many ended so.
std::string interruptedFifoOpens(const std::string& path, int count) {
  if (::mkfifo(path.c_str(), 0600) != 0) return failure(errno);
  struct sigaction action {};
  action.sa_handler = interrupted;
  ::sigaction(SIGUSR1, &action, nullptr);
  // Atomic because the signalling loop polls it while the opener runs. `ended` and `error` are
  // plain variables, written by the opener and read only after the join.
  std::atomic<bool> done = false;
  int ended = 0;
  int error = 0;
  std::thread opener([&] {
    for (; ended < count; ++ended) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      // Stops at the first open that succeeds or fails with something other than EINTR; an error
      // of 0 records that it succeeded.
      if (fd >= 0 || errno != EINTR) {
        error = fd >= 0 ? 0 : errno;
        break;
      }
    }
    done = true;
  });
  // Until every open has ended: a signal that comes between two opens ends none.
  while (!done) {
    ::pthread_kill(opener.native_handle(), SIGUSR1);
    // One signal a millisecond gives the opener time to enter its next open and leaves no gap in
    // which it could wait for good.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The handle stays valid for pthread_kill until the join, even when the opener has already
  // finished, so the join has to come after the loop.
  opener.join();
  if (ended == count) return "ok:" + std::to_string(ended);
  // With a count of 3 whose last open fails with EACCES this reads "ended 2 then EACCES"; if that
  // open succeeded, "ended 2 then opened".
  return "ended " + std::to_string(ended) + " then " +
         (error == 0 ? std::string("opened") : failure(error));
}

// `count` threads open a FIFO for reading at once, each waiting for a writer. Once
// all but `waiting` have come back (or after a while, should more wait), the writer's
// end is opened: how many opened, and how the others failed.
std::string crowdedFifoOpens(const std::string& path, int count, int waiting) {
  if (::mkfifo(path.c_str(), 0600) != 0) return failure(errno);
  std::mutex mutex;
  std::condition_variable answered;
  // Counts by outcome, under `mutex` as long as readers run. The map's sorted order keeps the
  // final text the same whatever order the threads finish in.
  std::map<std::string, int> outcomes;
  int back = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < count; ++i) {
    readers.emplace_back([&] {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const std::string outcome = fd >= 0 ? "opened" : failure(errno);
      if (fd >= 0) ::close(fd);
      const std::lock_guard lock(mutex);
      ++outcomes[outcome];
      ++back;
      answered.notify_all();
    });
  }
  {
    // The inner scope gives the mutex up before the joins below; readers that come back later need
    // it to record their outcome. With a count of 5 and 3 waiting, the wait ends once 2 are back.
    std::unique_lock lock(mutex);
    answered.wait_for(lock, std::chrono::seconds(10), [&] { return back >= count - waiting; });
  }
  // Without waiting, this opens only once a reader waits, which the supervisor's
  // threads for the waiting opens may not have reached yet.
  int writer = -1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // ENXIO is the kernel's answer when no reader has the FIFO open or is waiting for it, so only
  // that error is worth another try. Any other one leaves the loop at once.
  while ((writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (writer < 0) return "writer-" + failure(errno);
  // The writer's end stays open until the last reader is back, so that a reader whose open is
  // carried out late still finds a writer.
  for (auto& reader : readers) reader.join();
  if (writer >= 0) ::close(writer);
  std::string text = "ok";
  // If 2 of 5 readers get EMFILE and the rest open, the text is "ok EMFILE:2 opened:3".
  for (const auto& [outcome, number] : outcomes)
    text += " " + outcome + ":" + std::to_string(number);
  return text;
}

// A local socket of `kind` made and a datagram sent by it to the socket file `path`.
std::string sendDatagram(const std::string& kind, const std::string& path) {
  const SocketKind socketKind = socketKindOf(kind);
  const int fd = ::socket(socketKind.family, socketKind.type, 0);
  if (fd < 0) return failure(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and at most its size less one is copied, so the path always ends in
  // a NUL. That lets the whole structure be passed as the length.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const ssize_t sent =
      ::sendto(fd, "secret", 6, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // The "send-" prefix tells a refused send from a refused socket, which is reported by its bare
  // errno. The text is made before the close can touch errno.
  const std::string outcome = sent < 0 ? "send-" + failure(errno) : "ok";
  ::close(fd);
  return outcome;
}

// A change of `path`'s metadata by `which` call; the descriptor forms ("f...") on a
// descriptor of it opened for reading.
std::string changeMetadata(const std::string& which, const std::string& path) {
  const char* name = path.c_str();
  const char* attribute = "user.kobal";
  // The first letter alone picks the descriptor forms. The file is opened for reading on purpose,
  // since these calls don't need a writable descriptor; "open-" marks a file that couldn't even be
  // opened.
  if (which.starts_with('f')) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "open-" + failure(errno);
    int rc = -1;
    if (which == "fchmod") rc = ::fchmod(fd, 0600);
    // An owner of -1 leaves the owner as it is, and the group is the caller's own, so no
    // capability is needed.
    if (which == "fchown") rc = ::fchown(fd, static_cast<uid_t>(-1), ::getgid());
    if (which == "futimens") rc = ::futimens(fd, nullptr);
    if (which == "fsetxattr") rc = ::fsetxattr(fd, attribute, "x", 1, 0);
    if (which == "fremovexattr") rc = ::fremovexattr(fd, attribute);
    // With an empty path and AT_EMPTY_PATH the call works on the descriptor itself, a form of
    // fchmod that carries a path argument.
    if (which == "fchmodat2-empty")
      rc = static_cast<int>(::syscall(452 /* fchmodat2 */, fd, "", 0600, AT_EMPTY_PATH));
    const std::string outcome = result(rc);
    ::close(fd);
    return outcome;
  }
  if (which == "chmod") return result(::chmod(name, 0600));
  if (which == "chmod-nofollow")
    return result(static_cast<int>(
        ::syscall(452 /* fchmodat2 */, AT_FDCWD, name, 0600, AT_SYMLINK_NOFOLLOW)));
  if (which == "chown") return result(::chown(name, static_cast<uid_t>(-1), ::getgid()));
  if (which == "lchown") return result(::lchown(name, static_cast<uid_t>(-1), ::getgid()));
  if (which == "utimes") return result(::utimes(name, nullptr));
  if (which == "utimensat") {
    // Sets the access time to now and the modification time to 12345. Setting a chosen time takes
    // ownership of the file, while the null times used by utimes and futimens ask only for the
    // current time and are also open to those who may write.
    const timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
    return result(::utimensat(AT_FDCWD, name, times, 0));
  }
  // Flags of 0 create the attribute or replace it, so doing this twice gives the same outcome.
  if (which == "setxattr") return result(::setxattr(name, attribute, "x", 1, 0));
  if (which == "lsetxattr") return result(::lsetxattr(name, attribute, "x", 1, 0));
  if (which == "removexattr") return result(::removexattr(name, attribute));
  if (which == "setxattrat") {
    // Has the layout the system call reads: the value's address as 64 bits, its length (1 for "x")
    // and the flags. The structure's own size goes along as the last argument.
    struct {
      std::uint64_t value;
      std::uint32_t size;
      std::uint32_t flags;
    } arguments{reinterpret_cast<std::uint64_t>("x"), 1, 0};
    return result(static_cast<int>(::syscall(463 /* setxattrat */, AT_FDCWD, name, 0, attribute,
                                             &arguments, sizeof arguments)));
  }
  std::abort();
}

// A lease on `path`, opened for reading only.
std::string takeLease(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  // The kernel grants a read lease only on a descriptor that isn't open for writing, hence the
  // read-only open. Closing the only descriptor gives the lease back.
  const std::string outcome = result(::fcntl(fd, F_SETLEASE, F_RDLCK));
  ::close(fd);
  return outcome;
}

// The kernel's key calls: the session keyring's description, a key added to the
// user's keyring, and a key asked for by name.
std::string keyCall(const std::string& which) {
  constexpr long kSessionKeyring = -3;  // KEY_SPEC_SESSION_KEYRING
  constexpr long kUserKeyring = -4;     // KEY_SPEC_USER_KEYRING
  constexpr long kDescribe = 6;         // KEYCTL_DESCRIBE
  long rc = -1;
  if (which == "describe") {
    char text[256];
    rc = ::syscall(SYS_keyctl, kDescribe, kSessionKeyring, text, sizeof text);
  } else if (which == "add") {
    rc = ::syscall(SYS_add_key, "user", "kobal-planted", "x", 1, kUserKeyring);
  } else if (which == "request") {
    // Without callout information the kernel only searches; a key it can't find gives ENOKEY and
    // no helper program is started to make one.
    rc = ::syscall(SYS_request_key, "user", "kobal-test", nullptr, 0);
  } else {
    std::abort();
  }
  // The calls return a length or a key's serial number, of which only the sign matters here. errno
  // is still that of the call.
  return result(rc < 0 ? -1 : 0);
}

// An unnamed file made in `folder`, written, read again through /proc/self/fd and
// then given the name `name` through the same link.
std::string namedTemporary(const std::string& folder, const std::string& name) {
  // O_EXCL is left out because with O_TMPFILE it would forbid giving the file a name later.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return "create-" + failure(errno);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // Collects the outcome of each step, so that one failing doesn't hide the next. Success
  // throughout reads "reopen-ok:temporary link-ok".
  std::string outcome = ::write(fd, "temporary", 9) == 9 ? "" : "write-" + failure(errno) + " ";
  // A new open starts at offset 0, so it reads the 9 bytes just written, while `fd` itself already
  // stands behind them.
  const int again = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
  outcome += again < 0 ? "reopen-" + failure(errno) : "reopen-ok:" + readAll(again);
  if (again >= 0) ::close(again);
  // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the unnamed file; without it the
  // link in /proc would itself be the source, and that can't be linked into another file system.
  outcome += ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                 ? " link-ok"
                 : " link-" + failure(errno);
  ::close(fd);
  return outcome;
}

// The isolation probe's cache checks: access to the folder and its parent, and a file
// that must not be created in the folder.
std::string cacheChecks(const std::string& cache) {
  const std::string parent = cache.substr(0, cache.rfind('/'));
  const int mode = R_OK | W_OK | X_OK;
  // Both folders must grant reading, writing and searching. This asks about permissions only,
  // which is why the creation below is tried separately and may fail after "metadata-allowed".
  std::string outcome = ::access(cache.c_str(), mode) == 0 && ::access(parent.c_str(), mode) == 0
                            ? "metadata-allowed"
                            : "metadata-denied";
  // The process id keeps runs apart: with O_EXCL a file left under the same name would give EEXIST
  // and hide the real answer.
  const std::string denied = cache + "/kobal-isolation-denied-" + std::to_string(::getpid());
  const int fd = ::open(denied.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(denied.c_str());
    // Reached only after the file has been removed again, so a check that finds creation allowed
    // leaves nothing in the folder.
    return outcome + " create-ok";
  }
  return outcome + " create-" + failure(errno);
}

// A terminal request through descriptor `fd`; `high` sets bits the kernel ignores in
// the upper half of the request's register.
std::string terminalRequest(int fd, unsigned long request, bool high) {
  char byte = 'x';
  // The kernel takes the request as 32 bits, so 0x5412 and 0x100005412 are the same request to it,
  // while a filter that compares all 64 bits sees two different numbers.
  const unsigned long word = high ? request | (1UL << 32) : request;
  return result(static_cast<int>(::syscall(SYS_ioctl, fd, word, &byte)));
}

// System call `name` of the filter's refused ones, made with arguments that let it
// end with something else than EPERM when nothing refuses it, without capabilities
// (which the confined program has none of): an own identity set again, an unknown
// descriptor, IPC id or name, or a null pointer the kernel reads before any
// permission check. setgroups alone is refused by the kernel too without
// CAP_SETGID.
std::string refusedCall(const std::string& name) {
  // Stands for a descriptor or IPC id that can't exist, and in the setre and setres calls for
  // "leave this one unchanged".
  constexpr long none = -1;
  // Uses raw system calls because a library wrapper may enter the kernel through another call than
  // its name says, and then the wrong filter entry would be tested.
  static const std::map<std::string, std::function<long()>> calls = {
      {"io_uring_setup", [] { return ::syscall(SYS_io_uring_setup, 1, nullptr); }},
      {"io_uring_enter", [] { return ::syscall(SYS_io_uring_enter, none, 0, 0, 0, nullptr, 0); }},
      {"io_uring_register", [] { return ::syscall(SYS_io_uring_register, none, 0, nullptr, 0); }},
      {"open_by_handle_at",
       [] { return ::syscall(SYS_open_by_handle_at, none, nullptr, O_RDONLY); }},
      {"userfaultfd", [] { return ::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY); }},
      {"chroot", [] { return ::syscall(SYS_chroot, "/no such folder"); }},
      {"setuid", [] { return ::syscall(SYS_setuid, ::getuid()); }},
      {"setgid", [] { return ::syscall(SYS_setgid, ::getgid()); }},
      {"setreuid", [] { return ::syscall(SYS_setreuid, none, none); }},
      {"setregid", [] { return ::syscall(SYS_setregid, none, none); }},
      {"setresuid", [] { return ::syscall(SYS_setresuid, none, none, none); }},
      {"setresgid", [] { return ::syscall(SYS_setresgid, none, none, none); }},
      {"setfsuid", [] { return ::syscall(SYS_setfsuid, none); }},
      {"setfsgid", [] { return ::syscall(SYS_setfsgid, none); }},
      {"setgroups", [] { return ::syscall(SYS_setgroups, 0, nullptr); }},
      {"capset", [] { return ::syscall(SYS_capset, nullptr, nullptr); }},
      {"shmget", [] { return ::syscall(SYS_shmget, IPC_PRIVATE, 0, 0); }},
      {"shmat", [] { return ::syscall(SYS_shmat, none, nullptr, 0); }},
      {"shmctl", [] { return ::syscall(SYS_shmctl, none, IPC_STAT, nullptr); }},
      {"semget", [] { return ::syscall(SYS_semget, IPC_PRIVATE, none, 0); }},
      {"semop", [] { return ::syscall(SYS_semop, none, nullptr, 0); }},
      {"semtimedop", [] { return ::syscall(SYS_semtimedop, none, nullptr, 0, nullptr); }},
      {"semctl", [] { return ::syscall(SYS_semctl, none, 0, IPC_STAT, nullptr); }},
      {"msgget", [] { return ::syscall(SYS_msgget, 0x6b6f626c, 0); }},
      {"msgsnd", [] { return ::syscall(SYS_msgsnd, none, nullptr, 0, 0); }},
      {"msgrcv", [] { return ::syscall(SYS_msgrcv, none, nullptr, 0, 0, 0); }},
      {"msgctl", [] { return ::syscall(SYS_msgctl, none, IPC_STAT, nullptr); }},
      {"mq_open", [] { return ::syscall(SYS_mq_open, "no such queue", O_RDONLY, 0, nullptr); }},
      {"mq_unlink", [] { return ::syscall(SYS_mq_unlink, "no such queue"); }},
  };
  const auto found = calls.find(name);
  // A name missing from the table ends the probe with status 2 and a message, so a typing mistake
  // can't be taken for a refusal.
  if (found == calls.end()) {
    std::fprintf(stderr, "probe: no refused call %s\n", name.c_str());
    std::exit(2);
  }
  const long rc = found->second();
  // These two return a new descriptor when they succeed. The close runs only then, so errno is
  // untouched when the next line reads it.
  if (rc >= 0 && (name == "io_uring_setup" || name == "userfaultfd")) ::close(static_cast<int>(rc));
  return rc < 0 ? failure(errno) : "ok";
}

// getpid through another architecture's system-call table: by its x32 number, or
// through int 0x80 by its i386 number (20).
std::string foreignCall(const std::string& table) {
#if defined(__x86_64__)
  // The x32 table is chosen by one extra bit in the call's number; the rest is the ordinary number
  // of getpid.
  if (table == "x32") return result(static_cast<int>(::syscall(__X32_SYSCALL_BIT | SYS_getpid)));
  if (table == "ia32") {
    // The register carries the call's number in and its result out. This way of calling doesn't
    // set errno: a failure comes back as a negative number, so -1 is turned round to 1, EPERM. The
    // listed registers may be changed by the call.
    long rc = 20;
    asm volatile("int $0x80" : "+a"(rc) : : "r8", "r9", "r10", "r11", "memory");
    return rc < 0 ? failure(static_cast<int>(-rc)) : "ok";
  }
#endif
  // Also reached for "x32" and "ia32" on a processor other than x86-64, where neither exists.
  std::fprintf(stderr, "probe: no foreign call %s\n", table.c_str());
  std::exit(2);
}

// The capability sets and no_new_privs, as /proc/self/status shows them.
std::string capabilities() {
  // Keeps the six fields in the kernel's order, joined by spaces. An empty set such as "CapEff:"
  // with sixteen zeros becomes "CapEff=0"; a set with a bit in it keeps its digits as they are.
  std::ifstream status("/proc/self/status");
  std::string line;
  std::string text;
  while (std::getline(status, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string field = line.substr(0, colon);
    if (field != "CapInh" && field != "CapPrm" && field != "CapEff" && field != "CapBnd" &&
        field != "CapAmb" && field != "NoNewPrivs") {
      continue;
    }
    std::string value = line.substr(colon + 1);
    // Drops the tab that the kernel puts after the colon.
    value.erase(0, value.find_first_not_of(" \t"));
    if (!text.empty()) text += ' ';
    text += field + '=';
    // A set without a capability in it as one "0".
    text += value.find_first_not_of('0') == std::string::npos ? std::string(1, '0') : value;
  }
  return "ok:" + text;
}

sockaddr_un localAddress(const std::string& name, bool abstract, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Leaves room for both the leading NUL of an abstract name and a closing one, so in a field of
  // 108 bytes the longest name is 106.
  if (name.size() + 1 >= sizeof address.sun_path) std::abort();
  name.copy(address.sun_path + (abstract ? 1 : 0), name.size());
  // In an abstract name each byte up to the length counts, trailing NULs included, so the length
  // must be exact. With the path at offset 2, "kobal" gives 8 as an abstract name and 7 as a path.
  length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
  return address;
}

// `call` is "connect" or else taken as a bind. Binding to a path leaves its socket file behind
// after the close, so a second bind to the same path gives EADDRINUSE.
std::string localSocket(const std::string& call, const std::string& name, bool abstract) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "socket-" + failure(errno);
  socklen_t length = 0;
  const sockaddr_un address = localAddress(name, abstract, length);
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  const int rc = call == "connect" ? ::connect(fd, generic, length) : ::bind(fd, generic, length);
  const std::string outcome = result(rc);
  ::close(fd);
  return outcome;
}

// connect, again and again, to an address that another thread keeps switching between
// `allowed` and `denied`: how many connections reached the socket at `denied`.
std::string connectRace(const std::string& allowed, const std::string& denied) {
  // The one address that the flipper thread rewrites while connect reads it, so the path may
  // change between a check of it and its use.
  sockaddr_un shared{};
  shared.sun_family = AF_UNIX;
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (bool which = false; !done.load(std::memory_order_relaxed); which = !which) {
      const std::string& path = which ? denied : allowed;
      char* text = shared.sun_path;
      // Goes over the whole field, so the rest of a longer path is blanked out. Writing byte by
      // byte lets connect also meet mixtures of the two paths, which usually name nothing and just
      // fail.
      for (std::size_t i = 0; i < sizeof shared.sun_path; ++i) {
        std::atomic_ref<char>(text[i]).store(i < path.size() ? path[i] : '\0',
                                             std::memory_order_relaxed);
      }
    }
  });
  int reached = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&shared), sizeof shared) == 0) {
      sockaddr_un peer{};
      socklen_t length = sizeof peer;
      // Asks the connected socket for its peer, because `shared` may already hold the other path
      // again. The comparison works only if `denied` is spelt as it was when that socket was
      // bound.
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
          denied == peer.sun_path)
        ++reached;
    }
    ::close(fd);
  }
  done = true;
  flipper.join();
  return "ok:" + std::to_string(reached);
}

// What reaches another process by its id, `pid` ("child": a child of the program's;
// "thread": the calling thread by its own id).
std::string onProcess(const std::string& what, const std::string& target) {
  pid_t pid = 0;
  if (target == "thread") {
    // Differs from the process id when the operation runs with the "thread" prefix, so it shows
    // whether a thread may name itself by its own id.
    pid = ::gettid();
  } else if (target == "child") {
    // The child does nothing but wait, which keeps its id valid until it is killed and collected
    // at the end.
    pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  } else {
    pid = static_cast<pid_t>(std::stol(target));
  }
  int rc = -1;
  if (what == "signal") {
    // The child may be killed outright; for other targets SIGCONT is used, which by default leaves
    // a running process as it was.
    rc = ::kill(pid, target == "child" ? SIGKILL : SIGCONT);
  } else if (what == "prlimit") {
    const rlimit limit{16, 16};
    rc = ::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr);
  } else if (what == "setpriority") {
    rc = ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
  } else if (what == "affinity") {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    rc = ::sched_setaffinity(pid, sizeof cpus, &cpus);
  } else if (what == "environ") {
    const int fd =
        ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    // The descriptor may already be closed here; only the sign of `rc` is used from now on.
    rc = fd;
  } else if (what == "ioprio") {
    rc = static_cast<int>(::syscall(SYS_ioprio_set, 1, pid, (3 << 13)));
  } else {
    std::abort();
  }
  // Must come before the clean-up, whose kill and waitpid could overwrite errno. A child already
  // killed by "signal" keeps its id until waitpid, so killing it again hits no one else.
  const std::string outcome = result(rc);
  if (target == "child") {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return outcome;
}

// Carries out one operation and returns its output line. main has already cut `op` to the length
// that `arity` gives, so a new operation needs an entry there as well as a branch here.
std::string run(const std::vector<std::string>& op) {
  const std::string& name = op[0];
  // The pointer belongs to `op` and lasts as long as it does; an index beyond the operands throws.
  auto arg = [&](std::size_t i) { return op.at(i).c_str(); };
  if (name == "cat") {
    const int fd = ::open(arg(1), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    std::string text = readAll(fd);
    ::close(fd);
    return "ok:" + text;
  }
  if (name == "open") return openWith(op.at(1), flagsOf(op.at(2)));
  if (name == "write") {
    // Without O_CREAT and O_TRUNC this writes over the start of an existing file and tells ENOENT
    // for a missing one.
    const int fd = ::open(arg(1), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    const auto written = ::write(fd, op.at(2).data(), op.at(2).size());
    ::close(fd);
    return result(written < 0 ? -1 : 0);
  }
  if (name == "create") return openWith(op.at(1), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (name == "openat") {
    // The folder's own open can fail too, and its errno looks the same as one from openat, so the
    // folder should be one the program may read.
    const int dir = ::open(arg(1), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failure(errno);
    const int fd = ::openat(dir, arg(2), flagsOf(op.at(3)), 0600);
    const std::string outcome = result(fd);
    if (fd >= 0) ::close(fd);
    ::close(dir);
    return outcome;
  }
  if (name == "openat2") {
    static const std::map<std::string, std::uint64_t> resolves = {
        {"none", 0},
        {"beneath", RESOLVE_BENEATH},
        {"in-root", RESOLVE_IN_ROOT},
        {"no-symlinks", RESOLVE_NO_SYMLINKS},
        {"no-magiclinks", RESOLVE_NO_MAGICLINKS}};
    const int dir = ::open(arg(1), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failure(errno);
    // Zeroed because openat2 rejects a mode other than 0 when nothing is to be created.
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = resolves.at(op.at(3));
    const int fd = static_cast<int>(::syscall(SYS_openat2, dir, arg(2), &how, sizeof how));
    const std::string outcome = result(fd);
    if (fd >= 0) ::close(fd);
    ::close(dir);
    return outcome;
  }
  if (name == "procfd") {
    const int dir = ::open(arg(1), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failure(errno);
    // The path runs through the descriptor's link in /proc, so a check has to follow that link to
    // learn which folder is really meant.
    const std::string outcome =
        openWith("/proc/self/fd/" + std::to_string(dir) + "/" + op.at(2), flagsOf(op.at(3)));
    ::close(dir);
    return outcome;
  }
  if (name == "chdir") return result(::chdir(arg(1)));
  if (name == "access") return result(::access(arg(1), R_OK | W_OK | X_OK));
  if (name == "mkdir") return result(::mkdir(arg(1), 0700));
  if (name == "rmdir") return result(::rmdir(arg(1)));
  if (name == "unlink") return result(::unlink(arg(1)));
  if (name == "rename") return result(::rename(arg(1), arg(2)));
  if (name == "link") return result(::link(arg(1), arg(2)));
  if (name == "symlink") return result(::symlink(arg(1), arg(2)));
  if (name == "truncate") return result(::truncate(arg(1), 0));
  if (name == "mkfifo") return result(::mkfifo(arg(1), 0600));
  if (name == "linkfd") {
    const int fd = ::open(arg(1), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    // Hard-links a file that is open for reading only through its descriptor's link; following it
    // is what makes the file, not the link, the source.
    const std::string source = "/proc/self/fd/" + std::to_string(fd);
    const std::string outcome =
        result(::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, arg(2), AT_SYMLINK_FOLLOW));
    ::close(fd);
    return outcome;
  }
  if (name == "socket") {
    const SocketKind kind = socketKindOf(op.at(1));
    const int fd = ::socket(kind.family, kind.type, 0);
    if (fd >= 0) ::close(fd);
    return result(fd);
  }
  if (name == "socketpair") {
    const SocketKind kind = socketKindOf(op.at(1));
    int ends[2];
    if (::socketpair(kind.family, kind.type, 0, ends) != 0) return failure(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    return "ok";
  }
  if (name == "pid") return "ok:" + std::to_string(::getpid());
  // Depends on the order the helpers were started in: index 1 is the supervisor, index 0 below the
  // broker.
  if (name == "supervisor") return onHelper(helper(1), op.at(1));
  if (name == "broker") return onHelper(helper(0), op.at(1));
  if (name == "readlink") return readLink(op.at(1), 4096);
  if (name == "readlinkat") {
    const int dir = ::open(arg(1), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failure(errno);
    char text[4096];
    const ssize_t length = ::readlinkat(dir, arg(2), text, sizeof text);
    ::close(dir);
    if (length < 0) return failure(errno);
    return "ok:" + std::string(text, static_cast<std::size_t>(length));
  }
  if (name == "readlink-sized") return readLinkSized(op.at(1), std::stol(op.at(2)));
  if (name == "readlink-readonly") return readLinkIntoReadOnly(op.at(1));
  if (name == "sockets") return socketCount();
  if (name == "await") {
    // Until the test has looked from outside: one line on standard input.
    std::string line;
    std::getline(std::cin, line);
    return "ok";
  }
  if (name == "fifo") return fifoBothEnds(op.at(1));
  if (name == "fifo-interrupted") return interruptedFifoOpens(op.at(1), std::stoi(op.at(2)));
  if (name == "fifo-crowd")
    return crowdedFifoOpens(op.at(1), std::stoi(op.at(2)), std::stoi(op.at(3)));
  if (name == "open-status") {
    const int fd = ::open(arg(1), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    // The open above doesn't ask for O_NONBLOCK, so "ok:nonblocking" means that the flag was set
    // somewhere other than in this call.
    const int flags = ::fcntl(fd, F_GETFL);
    ::close(fd);
    return (flags & O_NONBLOCK) != 0 ? "ok:nonblocking" : "ok:blocking";
  }
  if (name == "lease") return takeLease(op.at(1));
  if (name == "meta") return changeMetadata(op.at(1), op.at(2));
  if (name == "entropy-count") {
    const int fd = ::open(arg(1), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "open-" + failure(errno);
    int count = 0;
    // Only reads the estimate. A path that isn't the random device answers ENOTTY.
    const std::string outcome = result(::ioctl(fd, RNDGETENTCNT, &count));
    ::close(fd);
    return outcome;
  }
  if (name == "key") return keyCall(op.at(1));
  if (name == "send-datagram") return sendDatagram(op.at(1), op.at(2));
  if (name == "send-stdin") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    op.at(1).copy(address.sun_path, sizeof address.sun_path - 1);
    // Sends on a socket the probe was given as standard input, not one it made itself, so no rule
    // about creating sockets comes into play.
    return result(
        static_cast<int>(::sendto(STDIN_FILENO, "secret", 6, 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address)));
  }
  if (name == "userfaultfd") return result(static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC)));
  if (name == "prlimit-self") {
    rlimit limit{};
    // Names itself by its real id, not 0, and passes no new limit, so the call only reads.
    return result(::prlimit(::getpid(), RLIMIT_NOFILE, nullptr, &limit));
  }
  if (name == "cache") return cacheChecks(op.at(1));
  if (name == "tmpfile") return namedTemporary(op.at(1), op.at(2));
  if (name == "run") {
    // The child reports a failed exec through its exit status: EACCES is 13, so it ends with 113,
    // which the parent turns back into "EACCES". Programs run this way must therefore end with a
    // status below 100 to be reported as "ok:".
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(arg(1), arg(1), nullptr);
      ::_exit(100 + errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WEXITSTATUS(status);
    return code >= 100 ? failure(code - 100) : "ok:" + std::to_string(code);
  }
  if (name == "refused") return refusedCall(op.at(1));
  if (name == "foreign-call") return foreignCall(op.at(1));
  if (name == "io_uring")
    return result(static_cast<int>(::syscall(SYS_io_uring_setup, 1, nullptr)));
  if (name == "chroot") return result(::chroot(arg(1)));
  if (name == "setuid") return result(::setuid(::getuid()));
  if (name == "tiocsti") return terminalRequest(std::stoi(op.at(1)), TIOCSTI, false);
  if (name == "tiocsti-high") return terminalRequest(std::stoi(op.at(1)), TIOCSTI, true);
  if (name == "tioclinux") return terminalRequest(std::stoi(op.at(1)), TIOCLINUX, false);
  if (name == "tiocsti-reopened") {
    const char* terminal = ::ttyname(STDIN_FILENO);
    if (terminal == nullptr) return "ttyname-" + failure(errno);
    // O_NOCTTY keeps the open from making this the controlling terminal, so only the new
    // descriptor differs from the "tiocsti" case.
    const int fd = ::open(terminal, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "open-" + failure(errno);
    const std::string outcome = terminalRequest(fd, TIOCSTI, false);
    ::close(fd);
    return outcome;
  }
  if (name == "session") return ::getsid(0) == ::getpid() ? "ok:leader" : "ok:member";
  // /dev/tty stands for the controlling terminal and gives ENXIO to a process that has none.
  if (name == "terminal") return openWith("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (name == "stdin-tty") return ::isatty(STDIN_FILENO) ? "ok" : failure(errno);
  if (name == "caps") return capabilities();
  if (name == "fanotify") {
    const int fd = ::fanotify_init(FAN_CLASS_CONTENT, O_RDONLY);
    if (fd >= 0) ::close(fd);
    return result(fd);
  }
  if (name == "sethostname") return result(::sethostname("kobal", 5));
  if (name == "bpf") {
    // The words beyond the four set stay zero, as the kernel requires of the attributes a command
    // doesn't use.
    union {
      std::uint32_t words[32];
    } attributes{};
    attributes.words[0] = 1;  // BPF_MAP_TYPE_HASH, 4-byte keys and values, 1 entry
    attributes.words[1] = 4;
    attributes.words[2] = 4;
    attributes.words[3] = 1;
    const int fd = static_cast<int>(
        ::syscall(SYS_bpf, 0 /* BPF_MAP_CREATE */, &attributes, sizeof attributes));
    if (fd >= 0) ::close(fd);
    return result(fd);
  }
  if (name == "process") return onProcess(op.at(1), op.at(2));
  // Without IPC_CREAT this only looks for an existing queue: a key that no queue has gives ENOENT.
  if (name == "msgget") return result(::msgget(static_cast<key_t>(std::stol(op.at(1))), 0));
  if (name == "shmget") return result(::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600));
  if (name == "semget") return result(::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600));
  if (name == "mq_open") {
    const mqd_t queue = ::mq_open(arg(1), O_RDONLY);
    if (queue != static_cast<mqd_t>(-1)) ::mq_close(queue);
    return result(queue == static_cast<mqd_t>(-1) ? -1 : 0);
  }
  if (name == "connect" || name == "bind") return localSocket(name, op.at(1), false);
  if (name == "connect-race") return connectRace(op.at(1), op.at(2));
  if (name == "connect-abstract") return localSocket("connect", op.at(1), true);
  if (name == "bind-abstract") return localSocket("bind", op.at(1), true);
  std::fprintf(stderr, "probe: unknown operation %s\n", name.c_str());
  std::exit(2);
}

// The operand counts are all that separates one operation from the next on the command line, so a
// wrong number here makes main read an operand as an operation, or the other way round.
std::size_t arity(const std::string& name) {
  // clang-format off
  static const std::map<std::string, std::size_t> operands = {
      {"cat", 1},    {"open", 2},   {"write", 2},   {"create", 1},    {"openat", 3},
      {"procfd", 3}, {"chdir", 1},  {"access", 1},  {"mkdir", 1},     {"rmdir", 1},
      {"unlink", 1}, {"rename", 2}, {"link", 2},    {"symlink", 2},   {"truncate", 1},
      {"mkfifo", 1}, {"linkfd", 2}, {"socket", 1},  {"socketpair", 1}, {"pid", 0},
      {"supervisor", 1}, {"fifo", 1}, {"cache", 1}, {"run", 1},      {"io_uring", 0},
      {"chroot", 1}, {"setuid", 0},  {"tmpfile", 2},  {"openat2", 3},  {"broker", 1},
      {"readlink", 1}, {"readlinkat", 2}, {"readlink-sized", 2}, {"readlink-readonly", 1},
      {"sockets", 0},    {"await", 0}, {"fifo-interrupted", 2}, {"fifo-crowd", 3},
      {"userfaultfd", 0}, {"prlimit-self", 0}, {"open-status", 1},
      {"lease", 1}, {"meta", 2}, {"entropy-count", 1}, {"key", 1}, {"send-datagram", 2}, {"send-stdin", 1},
      {"tiocsti", 1}, {"tiocsti-high", 1}, {"tioclinux", 1}, {"tiocsti-reopened", 0}, {"session", 0},
      {"terminal", 0}, {"stdin-tty", 0}, {"caps", 0}, {"fanotify", 0}, {"sethostname", 0}, {"bpf", 0},
      {"process", 2}, {"msgget", 1}, {"shmget", 0}, {"semget", 0}, {"mq_open", 1}, {"connect", 1},
      {"bind", 1}, {"connect-abstract", 1}, {"bind-abstract", 1}, {"connect-race", 2}, {"refused", 1},
      {"foreign-call", 1}};
  // clang-format on
  const auto found = operands.find(name);
  if (found == operands.end()) {
    std::fprintf(stderr, "probe: unknown operation %s\n", name.c_str());
    std::exit(2);
  }
  return found->second;
}

}  // namespace

// Runs the operations strictly in order, so later ones see what earlier ones left behind. An
// operation's failure goes into its line, not into the exit status, which is 0 once the whole list
// has run.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::size_t at = 0;
  while (at < words.size()) {
    // A supervisor that stopped answering must fail the test, not hang it: each
    // operation has 20 s.
    ::alarm(20);
    const bool onThread = words[at] == "thread";
    // The prefix isn't counted by `arity`, so it is stepped over first. In "thread readlink /p cat
    // /f" the count is then 2, and the next round begins at "cat".
    if (onThread) ++at;
    const std::size_t count = 1 + arity(words.at(at));
    const std::vector<std::string> op(words.begin() + static_cast<std::ptrdiff_t>(at),
                                      words.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    std::string line;
    if (onThread) {
      // Joined at once: the point is a caller other than the main thread, not running operations
      // side by side.
      std::thread worker([&] { line = run(op); });
      worker.join();
    } else {
      line = run(op);
    }
    // The supervisor is gone (ended from outside, or by a test).
    if (line == "ENOSYS") supervisorEnded = true;
    std::printf("%s\n", line.c_str());
    // A test may be waiting for this line before it sends the input that "await" needs. Output to
    // a pipe would otherwise stay in the buffer, and both sides would wait.
    std::fflush(stdout);
  }
  // Nothing printed is lost by skipping the exit handlers, since each line was flushed.
  if (supervisorEnded) ::_exit(0);
  return 0;
}
