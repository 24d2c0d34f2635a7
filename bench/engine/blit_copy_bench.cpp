// The GPU stand-in's blit copy, which every published frame passes through: one
// memcpy per row, so a 2048 x 2048 frame (16 MiB) should cost about one memory copy.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gpu_standin/device.h"

namespace {

void BM_BlitCopy(benchmark::State& run) {
  const auto side = static_cast<std::uint32_t>(run.range(0));
  const std::uint64_t stride = (std::uint64_t{side} * 4 + 255) & ~std::uint64_t{255};
  gpu_standin::Device device;
  const gpu_standin::Texture texture = device.newTexture({.width = side, .height = side});
  const gpu_standin::Buffer buffer = device.newBuffer(stride * side);
  for (auto _ : run) {
    gpu_standin::CommandBuffer commandBuffer = device.newCommandBuffer();
    KobalGpuCommandBuffer* c = commandBuffer.native();
    KobalGpuBlitEncoder* e = c->isa->blitCommandEncoder(c);
    e->isa->copyFromTexture(e, texture.native(), 0, 0, 0, 0, 0, side, side, 1, buffer.native(), 0,
                            stride, stride * side);
    e->isa->endEncoding(e);
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
  }
  run.SetBytesProcessed(run.iterations() * std::int64_t{side} * side * 4);
}
BENCHMARK(BM_BlitCopy)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
