#include "confined_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace sandbox::confined_thread {
namespace {

// Larger page sizes are multiples of this, so a chunk that ends on a 4096-byte boundary never
// crosses a page there either.
constexpr std::size_t kPage = 4096;

// The text of a small file in the process's entry.
std::optional<std::string> readEntry(pid_t tid, std::string_view leaf) {
  const platform::UniqueFd file(::open(procEntry(tid, leaf).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text(4096, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return text;
}

// The number after "\n<name>:\t" in the status text, in `base`.
template <typename Number>
std::optional<Number> statusField(pid_t tid, std::string_view name, int base) {
  const auto status = readEntry(tid, "status");
  if (!status) return std::nullopt;
  std::string key = "\n";
  key.append(name).append(":\t");
  const auto at = status->find(key);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = status->data() + at + key.size();
  Number value{};
  const auto [end, error] = std::from_chars(begin, status->data() + status->size(), value, base);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

}  // namespace

platform::UniqueFd takeDescriptor(pid_t tid, int fd, int& error) {
  // pidfd_open's flag for a pidfd of the thread itself, whose descriptor table may be
  // its own (Linux 6.9).
  constexpr unsigned kPidfdThread = O_EXCL;
  const platform::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, tid, kPidfdThread)));
  if (!pidfd) {
    error = errno;
    return {};
  }
  platform::UniqueFd taken(static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd.get(), fd, 0)));
  if (!taken) error = errno;
  return taken;
}

std::string procEntry(pid_t tid, std::string_view leaf) {
  std::string path = "/proc/" + std::to_string(tid) + "/";
  path.append(leaf);
  return path;
}

int readMemory(pid_t tid, std::uint64_t address, void* out, std::size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
  const ssize_t got = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
  if (got == static_cast<ssize_t>(size)) return 0;
  // A copy that stops partway returns a count and sets no errno, so it is reported as EFAULT too.
  return got < 0 && errno != EFAULT ? errno : EFAULT;
}

int writeMemory(pid_t tid, std::uint64_t address, const void* data, std::size_t size) {
  iovec local{const_cast<void*>(data), size};
  iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
  const ssize_t wrote = ::process_vm_writev(tid, &local, 1, &remote, 1, 0);
  if (wrote == static_cast<ssize_t>(size)) return 0;
  return wrote < 0 && errno != EFAULT ? errno : EFAULT;
}

PathText readPath(pid_t tid, std::uint64_t address) {
  PathText result;
  char chunk[kPage];
  // Page by page, so that a path ending just before unreadable memory still reads.
  while (result.text.size() < PATH_MAX) {
    // For an address ending in 0xff0 the first chunk is 16 bytes, up to the boundary; the next is
    // at most 4080, which keeps the total within PATH_MAX.
    const std::size_t room = kPage - static_cast<std::size_t>(address % kPage);
    const std::size_t size = std::min(room, PATH_MAX - result.text.size());
    if (const int error = readMemory(tid, address, chunk, size); error != 0) {
      result.error = error;
      return result;
    }
    if (const void* end = std::memchr(chunk, '\0', size)) {
      result.text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(end) - chunk));
      return result;
    }
    result.text.append(chunk, size);
    address += size;
  }
  result.error = ENAMETOOLONG;
  return result;
}

std::optional<std::string> readLink(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
  if (length < 0) return std::nullopt;
  // readlink cuts a long text without saying so: a full buffer may be a cut one and is refused.
  if (static_cast<std::size_t>(length) == text.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<pid_t> threadGroupOf(pid_t tid) {
  // A thread group's leader is its own group, and only a leader takes a pidfd without
  // PIDFD_THREAD: two calls, where the status text takes four and some 14 us to make.
  if (const platform::UniqueFd leader(static_cast<int>(::syscall(SYS_pidfd_open, tid, 0)));
      leader) {
    return tid;
  }
  // Another thread's group, once read, is known again by its entry among the group's
  // tasks: a thread id that came to another group since has none there.
  static std::mutex mutex;
  static std::unordered_map<pid_t, pid_t> groups;
  constexpr std::size_t kGroupsKept = 4096;
  std::optional<pid_t> known;
  {
    const std::lock_guard lock(mutex);
    if (const auto it = groups.find(tid); it != groups.end()) known = it->second;
  }
  struct statx task {};
  if (known && ::statx(AT_FDCWD, procEntry(*known, "task/" + std::to_string(tid)).c_str(),
                       AT_SYMLINK_NOFOLLOW, 0, &task) == 0) {
    return known;
  }
  const auto group = statusField<pid_t>(tid, "Tgid", 10);
  if (group) {
    const std::lock_guard lock(mutex);
    if (groups.size() >= kGroupsKept) groups.clear();
    groups[tid] = *group;
  }
  return group;
}

std::optional<mode_t> umaskOf(pid_t tid) { return statusField<mode_t>(tid, "Umask", 8); }

std::optional<std::string> runOf(pid_t pid) {
  const auto stat = readEntry(pid, "stat");
  if (!stat) return std::nullopt;
  // "PID (NAME) STATE PPID ..." with the start time 20th after the name, which may
  // hold blanks and parentheses of its own.
  const auto nameEnd = stat->rfind(')');
  const auto nameStart = stat->find('(');
  if (nameEnd == std::string::npos || nameStart == std::string::npos || nameStart > nameEnd) {
    return std::nullopt;
  }
  std::size_t at = nameEnd + 1;
  for (int field = 0; field < 20; ++field) {
    at = stat->find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  const auto end = stat->find(' ', at);
  if (end == std::string::npos) return std::nullopt;
  return stat->substr(nameStart, nameEnd + 1 - nameStart) + stat->substr(at - 1, end - at + 1);
}

}  // namespace sandbox::confined_thread
