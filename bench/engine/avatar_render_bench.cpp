// The software renderer has to keep 60 frames per second at 1024 x 1024 on one core:
// one frame within 16.7 ms, with room to spare for the copy and the rest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "avatar/avatar_state.h"
#include "avatar/renderer.h"

namespace {

void BM_RenderAvatar(benchmark::State& run) {
  const auto side = static_cast<std::uint32_t>(run.range(0));
  std::vector<std::uint8_t> memory(std::size_t{side} * side * 4);
  const gpu_standin::Pixels pixels{memory.data(), side, side, 81};
  avatar::AvatarState state;
  state.yaw = 20;
  state.roll = 10;
  state.speechLevel = 0.7;
  state.emotion = "happy";
  const avatar::Pose pose = avatar::makePose(state, avatar::Motion{});
  for (auto _ : run) {
    avatar::renderAvatar(pose, pixels);
    benchmark::DoNotOptimize(memory.data());
    benchmark::ClobberMemory();
  }
  run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_RenderAvatar)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
