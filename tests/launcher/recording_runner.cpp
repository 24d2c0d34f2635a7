// Stands in for the sandbox runner in the launcher's tests: records what it was
// started with into the file named by KOBAL_RECORD_FILE and exits with status 0.
// Record: the process id, the argument count, each argument, the environment's
// entry count and each entry, every field ending in a NUL byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  const char* recordFile = std::getenv("KOBAL_RECORD_FILE");
  if (recordFile == nullptr) return 2;
  std::string record;
  auto field = [&record](const std::string& text) {
    record += text;
    record.push_back('\0');
  };
  field(std::to_string(::getpid()));
  field(std::to_string(argc));
  for (int i = 0; i < argc; ++i) field(argv[i]);
  std::size_t count = 0;
  while (environ[count] != nullptr) ++count;
  field(std::to_string(count));
  for (std::size_t i = 0; i < count; ++i) field(environ[i]);

  const int fd = ::open(recordFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 3;
  const bool written =
      ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  return ::close(fd) == 0 && written ? 0 : 4;
}
