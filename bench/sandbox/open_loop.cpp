// Opens and closes one file in a loop, inside or outside the sandbox: each line on
// standard input is a count, each line it writes back the nanoseconds that many
// opens and closes took. Ends at the end of its input.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  long count = 0;
  while (std::scanf("%ld", &count) == 1) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
      const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 1;
      ::close(fd);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(elapsed).count()));
    std::fflush(stdout);
  }
  return 0;
}
