// Installing the runner's system-call filter, as the runner does before the program
// starts (with a listener), against installing a filter of one instruction: the kernel
// translates and compiles the program and runs it once for every call number to learn
// the calls it may let through without running it, so the filter's length and the
// path to each call's case are what it costs over the floor. Each install is made in
// a child of its own (a filter stays for good), in turns.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "seccomp_filter.h"
#include "supervisor.h"

namespace {

// Microseconds that installing `program` took in a new child; negative on failure.
double installInChild(std::vector<sock_filter>& program) {
  int times[2];
  if (::pipe(times) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(times[0]);
    double spent = -1;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
      sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
      const auto start = std::chrono::steady_clock::now();
      const long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                      SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
      const auto end = std::chrono::steady_clock::now();
      if (listener >= 0) spent = std::chrono::duration<double, std::micro>(end - start).count();
    }
    const bool sent = ::write(times[1], &spent, sizeof spent) == sizeof spent;
    ::_exit(sent ? 0 : 1);
  }
  ::close(times[1]);
  double spent = -1;
  if (child < 0 || ::read(times[0], &spent, sizeof spent) != sizeof spent) spent = -1;
  ::close(times[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return spent;
}

void BM_FilterInstall(benchmark::State& state) {
  const std::vector<int> supervised = sandbox::supervisedCalls();
  const std::vector<int> unlessSelf = sandbox::supervisedCallsUnlessSelf();
  std::vector<sock_filter> runners = sandbox::seccomp::buildFilter(supervised, unlessSelf);
  std::vector<sock_filter> floor = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  double runnerTotal = 0;
  double floorTotal = 0;
  for (auto _ : state) {
    const double floorTime = installInChild(floor);
    const double runnerTime = installInChild(runners);
    if (floorTime < 0 || runnerTime < 0) {
      state.SkipWithError("the filter could not be installed");
      return;
    }
    floorTotal += floorTime;
    runnerTotal += runnerTime;
    state.SetIterationTime(runnerTime / 1e6);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["instructions"] = static_cast<double>(runners.size());
  state.counters["filter_us"] = runnerTotal / runs;
  state.counters["floor_us"] = floorTotal / runs;
  state.counters["ratio"] = runnerTotal / floorTotal;
}
BENCHMARK(BM_FilterInstall)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
