// A stand-in host process for the watch tests: copied under the host's executable
// name and started by a test. With an argument it takes that as its command name (so
// that /proc/PID/stat shows it); then it writes one byte to standard output to say it
// is ready and waits to be killed.
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 1 && ::prctl(PR_SET_NAME, argv[1]) != 0) return 1;
  const char ready = 'r';
  if (::write(STDOUT_FILENO, &ready, 1) != 1) return 1;
  for (;;) ::pause();
}
