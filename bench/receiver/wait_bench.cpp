// Waiting for the next frame, three ways, interleaved in one run:
//   poll  the wait the reader had before: read, and sleep 100 us while nothing is newer
//         (the peer);
//   wait  the reader's wait now: asleep on the sequence word until the producer's wake;
//   fd    the descriptor an event loop polls: a thread of the reader's asleep on the
//         word, an eventfd, epoll, then the read.
// PublicationToWake: a producer thread publishes at a random moment 0.5 to 1.5 ms after
// the reader has begun to wait; the time from its store of the even sequence to the
// reader holding the frame, median and 99th percentile for each way (goal: wait and fd
// no worse than poll).
// IdleWakeups: the process's context switches a second while each way waits for a
// frame that does not come (goal: under 50 a second).
// ProducerWake: what the wake after each publication costs the producer, beside the
// publication of a 1 MiB frame it follows (the floor).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/sequence_wait.h"
#include "receiver/event_source.h"
#include "receiver/frame_reader.h"
#include "receiver/stream.h"
#include "stream_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum Way { kPoll, kWait, kFd, kWays };
const char* const kNames[kWays] = {"poll", "wait", "fd"};

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// A session of this process's own, with a producer thread that publishes on request.
class Bench {
 public:
  // With `events`, the descriptor's thread sleeps on the word too.
  explicit Bench(bool events) {
    shape_.producerPID = ::getpid();
    files_.emplace(dir_, shape_);
    stream_.emplace(receiver::Stream::open(dir_.path()));
    reader_.emplace(*stream_);
    if (events) events_.emplace(*stream_, 3600s);
  }

  receiver::FrameReader& reader() { return *reader_; }
  // The sequence word through the producer's mapping and through the reader's.
  std::atomic<std::uint64_t>& producerWord() { return files_->header().frameSequence; }
  const std::atomic<std::uint64_t>& readerWord() const { return stream_->header().frameSequence; }
  receiver::EventSource& events() { return *events_; }

  // Publishes one frame as the producer does, noting when its even sequence was stored.
  void publish() {
    kobal::stream::Header& h = files_->header();
    const std::uint64_t s = h.frameSequence.load();
    h.frameSequence.store(s + 1, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    h.timestampNs.store(s, std::memory_order_release);
    published_.store(nowNs(), std::memory_order_release);
    h.frameSequence.store(s + 2, std::memory_order_release);
    platform::wakeSequenceWaiters(h.frameSequence);
  }
  std::int64_t publishedNs() const { return published_.load(std::memory_order_acquire); }

  // Waits one frame the way `way` does; false when none came within a second.
  bool waitOne(Way way, receiver::Frame& frame) {
    const Clock::time_point deadline = Clock::now() + 1s;
    switch (way) {
      case kPoll:
        while (reader_->readNewest(frame) != receiver::ReadResult::frame) {
          if (Clock::now() >= deadline) return false;
          std::this_thread::sleep_for(100us);
        }
        return true;
      case kWait: return reader_->waitNewest(frame, deadline) == receiver::WaitResult::frame;
      case kFd:
        for (;;) {
          pollfd entry{events_->descriptor(), POLLIN, 0};
          if (::poll(&entry, 1, 1000) != 1) return false;
          if ((events_->take() & receiver::kEventFrame) != 0 &&
              reader_->readNewest(frame) == receiver::ReadResult::frame) {
            return true;
          }
        }
      case kWays: break;
    }
    return false;
  }

 private:
  test::TempDir dir_;
  test::StreamShape shape_;
  std::optional<test::StreamFiles> files_;
  std::optional<receiver::Stream> stream_;
  std::optional<receiver::FrameReader> reader_;
  std::optional<receiver::EventSource> events_;
  std::atomic<std::int64_t> published_{0};
};

double percentileUs(std::vector<std::int64_t>& ns, int percent) {
  if (ns.empty()) return 0;
  std::sort(ns.begin(), ns.end());
  return static_cast<double>(ns[(ns.size() - 1) * static_cast<std::size_t>(percent) / 100]) / 1e3;
}

void PublicationToWake(benchmark::State& state) {
  Bench bench(true);
  receiver::Frame frame;
  std::vector<std::int64_t> latencies[kWays];
  std::atomic<int> waiting{0};  // the way that has begun to wait, plus one
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delayUs(500, 1500);
    while (!stop.load()) {
      if (waiting.exchange(0) == 0) {
        std::this_thread::sleep_for(50us);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
      bench.publish();
    }
  });
  int way = 0;
  for (auto _ : state) {
    waiting.store(way + 1);
    if (!bench.waitOne(static_cast<Way>(way), frame)) {
      state.SkipWithError("no frame came within a second");
      break;
    }
    latencies[way].push_back(nowNs() - bench.publishedNs());
    way = (way + 1) % kWays;
  }
  stop.store(true);
  producer.join();
  for (int w = 0; w < kWays; ++w) {
    state.counters[std::string(kNames[w]) + "_p50_us"] = percentileUs(latencies[w], 50);
    state.counters[std::string(kNames[w]) + "_p99_us"] = percentileUs(latencies[w], 99);
  }
}
BENCHMARK(PublicationToWake)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

long contextSwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

void IdleWakeups(benchmark::State& state) {
  Bench bench(true);
  receiver::Frame frame;
  constexpr auto kIdle = 500ms;
  double perSecond[kWays] = {};
  int rounds = 0;
  for (auto _ : state) {
    for (int way = 0; way < kWays; ++way) {
      const long before = contextSwitches();
      const Clock::time_point start = Clock::now();
      const Clock::time_point end = start + kIdle;
      switch (way) {
        case kPoll:
          while (Clock::now() < end) {
            benchmark::DoNotOptimize(bench.reader().readNewest(frame));
            std::this_thread::sleep_for(100us);
          }
          break;
        case kWait: bench.reader().waitNewest(frame, end); break;
        case kFd: {
          pollfd entry{bench.events().descriptor(), POLLIN, 0};
          ::poll(&entry, 1, static_cast<int>(kIdle.count()));
          break;
        }
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      perSecond[way] += static_cast<double>(contextSwitches() - before) / seconds;
    }
    ++rounds;
  }
  for (int w = 0; w < kWays; ++w) {
    state.counters[std::string(kNames[w]) + "_wakeups_per_s"] = perSecond[w] / rounds;
  }
}
BENCHMARK(IdleWakeups)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The producer's side: the wake on the stream file's sequence word, with nobody
// waiting and with a reader asleep on it through its own mapping (as a host is between
// frames), against the 1 MiB copy of a frame that it follows.
void ProducerWake(benchmark::State& state) {
  const bool withWaiter = state.range(0) != 0;
  Bench bench(false);
  std::atomic<std::uint64_t>& word = bench.producerWord();
  std::atomic<bool> stop{false};
  std::thread waiter;
  if (withWaiter) {
    waiter = std::thread([&] {
      while (!stop.load()) platform::waitSequenceChange(bench.readerWord(), 0, 100ms);
    });
  }
  std::vector<std::uint8_t> source(1 << 20, 1), target(1 << 20);
  double copyNs = 0, wakeNs = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    std::memcpy(target.data(), source.data(), target.size());
    benchmark::ClobberMemory();
    const auto b = Clock::now();
    platform::wakeSequenceWaiters(word);
    const auto c = Clock::now();
    copyNs += std::chrono::duration<double, std::nano>(b - a).count();
    wakeNs += std::chrono::duration<double, std::nano>(c - b).count();
  }
  stop.store(true);
  if (waiter.joinable()) {
    platform::wakeSequenceWaiters(word);
    waiter.join();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["copy_1MiB_ns"] = copyNs / n;
  state.counters["wake_ns"] = wakeNs / n;
  state.counters["wake_per_copy"] = wakeNs / copyNs;
}
BENCHMARK(ProducerWake)->Arg(0)->Arg(1)->ArgName("waiter")->Unit(benchmark::kMicrosecond);

}  // namespace
