// Opens and closes one file in a loop, inside or outside the sandbox, on THREADS
// threads at once (1 when not given): each line on standard input is a count, which
// every thread opens and closes, and each line it writes back the nanoseconds that
// took from the moment all threads were ready until the last one finished. With
// PAUSE microseconds, each thread sleeps that long before every open (the supervisor
// idles meanwhile, as between a program's opens at start-up) and only the opens and
// closes are counted: the longest thread's sum. Ends at the end of its input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return 2;
  const int threads = argc >= 3 ? std::atoi(argv[2]) : 1;
  const long pause = argc == 4 ? std::atol(argv[3]) : 0;
  if (threads < 1 || pause < 0) return 2;
  using Clock = std::chrono::steady_clock;
  long count = 0;
  while (std::scanf("%ld", &count) == 1) {
    std::atomic<bool> failed = false;
    // The clock starts before any thread may begin: timed from the release, a thread
    // that finished before the main thread read the clock would go uncounted.
    std::latch ready(threads);
    std::latch go(1);
    std::vector<Clock::duration> busy(static_cast<std::size_t>(threads));
    std::vector<std::thread> openers;
    openers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      openers.emplace_back([&, t] {
        ready.count_down();
        go.wait();
        for (long i = 0; i < count; ++i) {
          if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
          const auto start = Clock::now();
          const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
          if (fd < 0) {
            failed = true;
            return;
          }
          ::close(fd);
          if (pause > 0) busy[static_cast<std::size_t>(t)] += Clock::now() - start;
        }
      });
    }
    ready.wait();
    const auto start = Clock::now();
    go.count_down();
    for (auto& opener : openers) opener.join();
    const auto elapsed =
        pause > 0 ? *std::max_element(busy.begin(), busy.end()) : Clock::now() - start;
    if (failed) return 1;
    std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(elapsed).count()));
    std::fflush(stdout);
  }
  return 0;
}
