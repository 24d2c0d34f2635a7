/*
 * Merges what happens to a stream into one epoll set. A thread sleeps on the frame sequence and
 * posts frame and state bits through an eventfd, while inotify tells of changes in the session
 * folder directly. take() empties both, so repeated events of one kind become one bit. The thread
 * starts last in the constructor and is joined in the destructor, before the members it uses go
 * away.
 */
#include "receiver/event_source.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "kobal/frame_stream.h"
#include "platform/sequence_wait.h"

namespace receiver {
namespace {

// The thread's longest sleep: how soon an end, an exit or a silence without a wake is
// seen, and the source's whole cost when nothing happens (ten wake-ups a second).
constexpr auto kLongestSleep = std::chrono::milliseconds(100);

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

platform::UniqueFd made(int fd, const char* what) {
  if (fd < 0) fail(what);
  return platform::UniqueFd(fd);
}

void watch(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) fail("epoll_ctl");
}

}  // namespace

EventSource::EventSource(const Stream& stream, std::chrono::milliseconds stallLimit)
    : stream_(stream),
      stallLimit_(stallLimit),
      producer_(
          platform::RunningApplication::withProcessIdentifier(stream.descriptor().producerPID)),
      epoll_(made(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
      ready_(made(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")),
      folder_(made(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK), "inotify_init1")) {
  // The folder as it was opened: its /proc link leads to that folder, whatever its
  // path names now.
  const std::string opened = "/proc/self/fd/" + std::to_string(stream.directory().descriptor());
  if (::inotify_add_watch(folder_.get(), opened.c_str(),
                          IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
    fail("inotify_add_watch");
  }
  watch(epoll_.get(), ready_.get());
  watch(epoll_.get(), folder_.get());
  // Events count from now: what was published before may not have been read yet.
  const std::uint64_t now = stream.header().frameSequence.load(std::memory_order_acquire);
  if (now != 0) post(kEventFrame);
  // The thread compares with this same `now`, so a publication made before its first look still
  // counts as a change and is posted.
  thread_ = std::thread([this, now] { run(now); });
}

EventSource::~EventSource() {
  // Set before the wake, so that the woken thread finds it at the top of its loop. A wake that
  // comes just before the thread sleeps costs at most one sleep of 100 ms.
  stopping_.store(true, std::memory_order_release);
  // Also wakes other readers of this stream once, which look and sleep again.
  platform::wakeSequenceWaiters(stream_.header().frameSequence);
  thread_.join();
}

void EventSource::post(std::uint32_t bits) {
  // Bits first, then the counter: whoever the write wakes finds them.
  pending_.fetch_or(bits, std::memory_order_acq_rel);
  const std::uint64_t one = 1;
  // A full counter is readable already.
  [[maybe_unused]] const ssize_t written = ::write(ready_.get(), &one, sizeof one);
}

std::uint32_t EventSource::take() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(ready_.get(), &count, sizeof count);
  // Taken after the counter is cleared. A post() between the two leaves at most a spare wake
  // without bits; in the other order its bits could stay behind with the counter at zero and wake
  // no one.
  std::uint32_t bits = pending_.exchange(0, std::memory_order_acq_rel);
  alignas(inotify_event) char events[4096];
  bool status = false;
  for (ssize_t got; (got = ::read(folder_.get(), events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string_view(event->name) == kobal::stream::kStatusName) {
        status = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (status) bits |= kEventStatus;
  return bits;
}

void EventSource::run(std::uint64_t last) {
  using Clock = std::chrono::steady_clock;
  const std::atomic<std::uint64_t>& word = stream_.header().frameSequence;
  Clock::time_point lastChange = Clock::now();
  bool endSeen = false, goneSeen = false, silenceSeen = false;
  while (!stopping_.load(std::memory_order_acquire)) {
    const std::uint64_t now = word.load(std::memory_order_acquire);
    const Clock::time_point at = Clock::now();
    std::uint32_t bits = 0;
    if (now != last) {
      last = now;
      lastChange = at;
      silenceSeen = false;
      // Odd means a publication under way: a step from 4 to 5 restarts the silence timer but posts
      // nothing, and 6 posts the frame.
      if (now % 2 == 0) bits |= kEventFrame;
    }
    if (!endSeen && stream_.ended()) {
      endSeen = true;
      bits |= kEventState;
    }
    if (!goneSeen && !endSeen && (!producer_ || producer_->isTerminated())) {
      goneSeen = true;
      bits |= kEventState;
    }
    // Posted once per silence and armed again by the next sequence change; reports do not restart
    // this timer.
    if (!silenceSeen && at - lastChange > stallLimit_) {
      silenceSeen = true;
      bits |= kEventState;
    }
    if (bits != 0) post(bits);
    auto sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestSleep);
    if (!silenceSeen && !endSeen && !goneSeen) {
      const auto untilSilence = lastChange + stallLimit_ - at;
      if (untilSilence > std::chrono::nanoseconds::zero() && untilSilence < sleep) {
        // The extra millisecond carries the wake past the limit, which the test above must exceed:
        // with a limit of 250 ms and 200 ms gone, the sleep is 51 ms.
        sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(untilSilence) +
                std::chrono::milliseconds(1);
      }
    }
    platform::waitSequenceChange(word, now, sleep);
  }
}

}  // namespace receiver
