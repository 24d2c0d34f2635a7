// kobalframessrc against its floor, the kit's plain copy, on the same frames in turns:
// each iteration publishes a frame of a hand-written stream, takes the element's buffer
// of it, and then copies the same frame with KobalReceiverWaitFrame.
// `element_us` is what a frame costs the element from its publication to the buffer in
// the pipeline's hands (the kit's copy, the buffer, its timestamp, and the element's
// wait waking); `copy_us` the plain copy; `ratio` the one over the other.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "kobal/receiver.h"
#include "source_harness.h"
#include "stream_files.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t wallNow() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
}

void ElementAgainstPlainCopy(benchmark::State& state) {
  test::startGStreamer();
  const auto side = static_cast<std::uint32_t>(state.range(0));
  test::TempDir dir;
  test::StreamShape shape;
  shape.width = shape.height = side;
  shape.producerPID = ::getpid();
  test::StreamFiles files(dir, shape);
  KobalReceiver* plain = nullptr;
  if (KobalReceiverOpen(dir.path().c_str(), &plain) != KOBAL_RECEIVER_OK) {
    state.SkipWithError("cannot open the stream");
    return;
  }
  KobalStreamGeometry g{};
  KobalReceiverGeometry(plain, &g);
  std::vector<std::uint8_t> buffer(g.frameBytes);
  test::SourceHarness element("session-dir=\"" + dir.path() + "\"");
  element.play();

  std::uint8_t fill = 0;
  double copyNs = 0, elementNs = 0;
  for (auto _ : state) {
    files.publish([fill](std::uint32_t) { return fill; }, wallNow());
    ++fill;
    auto begin = Clock::now();
    GstBuffer* frame = element.next();
    elementNs += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    if (frame == nullptr) {
      state.SkipWithError("the element gave no buffer");
      break;
    }
    gst_buffer_unref(frame);
    // The same frame, now that the element waits for the next one.
    begin = Clock::now();
    KobalReceiverWaitFrame(plain, 1000, buffer.data(), buffer.size(), nullptr);
    copyNs += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    benchmark::DoNotOptimize(buffer.data());
  }
  KobalReceiverClose(plain);
  const auto n = static_cast<double>(state.iterations());
  state.counters["copy_us"] = copyNs / n / 1000;
  state.counters["element_us"] = elementNs / n / 1000;
  state.counters["ratio"] = elementNs / copyNs;
}
BENCHMARK(ElementAgainstPlainCopy)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
