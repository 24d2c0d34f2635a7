// The first frame of a fresh session against a steady one, and what the configuration
// costs. Each iteration configures a new session in a new folder (timed), then
// publishes four frames: the first goes into a slot that no frame has used yet, the
// fourth into the first's slot again, which is the steady case. Publication is timed
// on the GPU's completion thread, as in publish_bench.cpp. Counters are medians over
// the iterations: "configure_ms", "first_us", "steady_us" and "ratio" (first over
// steady).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine_frame.h"
#include "gpu_standin/engine_interfaces.h"

namespace bench {
namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One engine frame carrying a Submission for presentation (1, 1); the time its
// completion handler took, in ns.
std::int64_t publishFrame(Engine& engine, const gpu_standin::Texture& texture) {
  gpu_standin::CommandBuffer commandBuffer = engine.device().newCommandBuffer();
  commandBuffer.draw(texture, [](const gpu_standin::Pixels&) {});
  std::int64_t start = 0;
  std::int64_t end = 0;
  addTimeMark(commandBuffer, &start);
  gpu_standin::engine::beginRecording(commandBuffer);
  engine.plugin().getRenderEvent()(0, engine.plugin().createSubmission(1, 1));
  gpu_standin::engine::endRecording();
  addTimeMark(commandBuffer, &end);
  commandBuffer.commit();
  commandBuffer.waitUntilCompleted();
  engine.device().drain();
  return end - start;
}

void firstFrame(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  Engine& engine = Engine::get();
  gpu_standin::TextureDescriptor descriptor;
  descriptor.width = size;
  descriptor.height = size;
  const gpu_standin::Texture texture = engine.device().newTexture(descriptor);
  std::vector<double> configureNs, firstNs, steadyNs;
  for (auto _ : state) {
    test::TempDir directory;
    const std::int64_t start = nowNs();
    const bool configured =
        engine.plugin().configure(directory.path().c_str(), texture.native(), "bench", "bench", 0);
    const std::int64_t configureTime = nowNs() - start;
    if (!configured) {
      state.SkipWithError("the plug-in refused the session");
      return;
    }
    engine.plugin().setPresentation(1, 1, 1);
    const std::int64_t first = publishFrame(engine, texture);
    publishFrame(engine, texture);
    publishFrame(engine, texture);
    const std::int64_t steady = publishFrame(engine, texture);
    engine.plugin().stop();
    engine.device().drain();
    configureNs.push_back(static_cast<double>(configureTime));
    firstNs.push_back(static_cast<double>(first));
    steadyNs.push_back(static_cast<double>(steady));
    state.SetIterationTime(static_cast<double>(first) * 1e-9);
  }
  state.counters["configure_ms"] = median(configureNs) / 1e6;
  state.counters["first_us"] = median(firstNs) / 1e3;
  state.counters["steady_us"] = median(steadyNs) / 1e3;
  state.counters["ratio"] = median(firstNs) / median(steadyNs);
}

BENCHMARK(firstFrame)
    ->Name("FirstFrame")
    ->Arg(1024)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(firstFrame)
    ->Name("FirstFrame")
    ->Arg(2048)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
