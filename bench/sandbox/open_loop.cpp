// Opens and closes one file in a loop, inside or outside the sandbox, on THREADS
// threads at once (1 when not given): each line on standard input is a count, which
// every thread opens and closes, and each line it writes back the nanoseconds that
// took from the moment all threads were ready. Ends at the end of its input.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const int threads = argc == 3 ? std::atoi(argv[2]) : 1;
  if (threads < 1) return 2;
  long count = 0;
  while (std::scanf("%ld", &count) == 1) {
    std::atomic<bool> failed = false;
    std::latch ready(threads + 1);
    std::vector<std::thread> openers;
    for (int t = 0; t < threads; ++t) {
      openers.emplace_back([&] {
        ready.arrive_and_wait();
        for (long i = 0; i < count; ++i) {
          const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
          if (fd < 0) {
            failed = true;
            return;
          }
          ::close(fd);
        }
      });
    }
    ready.arrive_and_wait();
    const auto start = std::chrono::steady_clock::now();
    for (auto& opener : openers) opener.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (failed) return 1;
    std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(elapsed).count()));
    std::fflush(stdout);
  }
  return 0;
}
