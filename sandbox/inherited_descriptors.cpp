/*
 * Renumbers the kept descriptors in two passes, then replaces the standard ones and closes the
 * rest. Each UniqueFd passed in is updated to its new number, so callers go on using the same
 * objects.
 */
#include "inherited_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "failure.h"

namespace sandbox {

void keepOnlyDescriptors(std::initializer_list<platform::UniqueFd*> kept) {
  constexpr int kFirst = 3;
  const int count = static_cast<int>(kept.size());
  // First above every number they are to take, so that placing one never closes
  // another.
  for (platform::UniqueFd* fd : kept) {
    // With two kept, the copies start at 5, clear of 3 and 4; reset then closes the old number.
    const int moved = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, kFirst + count);
    if (moved < 0) failWithErrno("cannot move a helper's descriptor", errno);
    fd->reset(moved);
  }
  int number = kFirst;
  for (platform::UniqueFd* fd : kept) {
    if (::dup3(fd->get(), number, O_CLOEXEC) != number) {
      failWithErrno("cannot place a helper's descriptor", errno);
    }
    fd->reset(number++);
  }
  // Opened after the placing, so it cannot take a number meant for a kept one.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (null < 0) {
      ::close(standard);
    } else if (null != standard) {
      ::dup2(null, standard);
    }
  }
  ::close_range(static_cast<unsigned>(kFirst + count), UINT_MAX, 0);
}

}  // namespace sandbox
