// The render event's cost on the engine's render thread: KobalFramesCreateSubmission
// and the render event inside the engine's recording (ending its encoder, choosing a
// staging buffer, encoding the blit, adding the handler), without waiting for the
// GPU. Between iterations, untimed, the frame is committed and its completion waited
// for, so that every timed render event finds a free staging buffer and an
// uncontended lock.
#include <benchmark/benchmark.h>

#include "engine_frame.h"
#include "receiver/stream.h"

namespace bench {
namespace {

void renderEvent(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  Engine& engine = Engine::get();
  Session session(size, size);
  const receiver::Stream stream = receiver::Stream::open(session.directory());
  std::uint64_t granted = 0;
  for (auto _ : state) {
    gpu_standin::CommandBuffer commandBuffer = engine.device().newCommandBuffer();
    std::int64_t elapsed = 0;
    if (session.renderEvent(commandBuffer, &elapsed)) ++granted;
    state.SetIterationTime(static_cast<double>(elapsed) * 1e-9);
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
  }
  // A dropped frame would have timed the cheaper drop path.
  if (stream.header().frameSequence.load() != 2 * granted ||
      granted != static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("not every frame was published");
  }
}

// Each iteration also waits for a whole frame on the GPU stand-in; fixed counts keep
// the large size from running for minutes.
BENCHMARK(renderEvent)
    ->Name("RenderEvent")
    ->Arg(64)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);
BENCHMARK(renderEvent)
    ->Name("RenderEvent")
    ->Arg(2048)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace bench
