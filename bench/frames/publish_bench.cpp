// The completion handler's publication of one frame, against a bare memcpy of the
// same bytes into a warm shared mapping of the same size. Frames of 1 MiB and more
// are published with streaming stores, which skip reading the slot into the cache:
// the goal is at most 0.85 times the memcpy at 2048 x 2048.
//
// Both are timed on the GPU's completion thread: a handler added to the command
// buffer before the work marks the start, one added after it marks the end, and the
// GPU runs a command buffer's handlers one after another in the order they were
// added. For the publication the work is the plug-in's own handler (its lock, the
// checks, the copy of the staging buffer into the slot, the header stores, a status
// report when one is due) and the release of its closure. For the baseline it is one
// memcpy of the frame from a buffer that a blit of the same texture has just filled,
// as the plug-in's staging buffer is, into a file of the stream file's size in the
// session directory, slot after slot in the publisher's order. Each iteration runs
// one of each, so both see the same machine state; "ratio" is their quotient.
//
// Publish/memcpyOnMainThread is the bare memcpy from a buffer that no other thread
// has just written, for comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_frame.h"
#include "kobal/frame_stream.h"
#include "receiver/stream.h"
#include "warm_mapping.h"

namespace bench {
namespace {

constexpr int kWarmFrames = 3;  // one into each slot

struct Copy {
  std::uint8_t* target;
  const std::uint8_t* source;
  std::size_t bytes;
};

// One engine frame whose completion does a bare copy of the blitted frame; the
// interval of that copy in ns.
std::int64_t baselineFrame(Engine& engine, const Session& session,
                           const gpu_standin::Buffer& staging, const kobal::stream::Geometry& shape,
                           Copy& copy) {
  gpu_standin::CommandBuffer commandBuffer = engine.device().newCommandBuffer();
  commandBuffer.draw(session.texture(), [](const gpu_standin::Pixels&) {});
  commandBuffer.endEncoder();
  KobalGpuCommandBuffer* native = commandBuffer.native();
  KobalGpuBlitEncoder* blit = native->isa->blitCommandEncoder(native);
  blit->isa->copyFromTexture(blit, session.texture().native(), 0, 0, 0, 0, 0, shape.width,
                             shape.height, 1, staging.native(), 0, shape.stride, shape.frameBytes);
  blit->isa->endEncoding(blit);
  std::int64_t start = 0;
  std::int64_t end = 0;
  addTimeMark(commandBuffer, &start);
  addCompletion(
      commandBuffer,
      [](void* context) {
        const auto* c = static_cast<Copy*>(context);
        std::memcpy(c->target, c->source, c->bytes);
      },
      &copy);
  addTimeMark(commandBuffer, &end);
  commandBuffer.commit();
  commandBuffer.waitUntilCompleted();
  return end - start;
}

void publish(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto shape = kobal::stream::geometry(size, size);
  Engine& engine = Engine::get();
  Session session(size, size);
  const receiver::Stream stream = receiver::Stream::open(session.directory());
  WarmMapping baseline(session.directory() + "/baseline.bin",
                       static_cast<std::size_t>(shape.fileBytes));
  const gpu_standin::Buffer staging = engine.device().newBuffer(shape.frameBytes);

  std::uint64_t published = 0;
  auto publishFrame = [&] {
    gpu_standin::CommandBuffer commandBuffer = engine.device().newCommandBuffer();
    std::int64_t start = 0;
    std::int64_t end = 0;
    addTimeMark(commandBuffer, &start);
    if (session.renderEvent(commandBuffer)) ++published;
    addTimeMark(commandBuffer, &end);
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
    return end - start;
  };
  std::uint64_t baselineSequence = 2;
  auto copyFrame = [&] {
    Copy copy{
        baseline.data() + kobal::stream::slotOffset(
                              kobal::stream::slotForSequence(baselineSequence), shape.frameBytes),
        staging.contents(), static_cast<std::size_t>(shape.frameBytes)};
    baselineSequence += 2;
    return baselineFrame(engine, session, staging, shape, copy);
  };

  for (int i = 0; i < kWarmFrames; ++i) {
    publishFrame();
    copyFrame();
  }
  double publishNs = 0;
  double copyNs = 0;
  for (auto _ : state) {
    const auto publishTime = static_cast<double>(publishFrame());
    copyNs += static_cast<double>(copyFrame());
    publishNs += publishTime;
    state.SetIterationTime(publishTime * 1e-9);
  }
  if (stream.header().frameSequence.load() != 2 * published ||
      published != static_cast<std::uint64_t>(state.iterations()) + kWarmFrames) {
    state.SkipWithError("not every frame was published");
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["memcpy_us"] = copyNs / iterations / 1000;
  state.counters["ratio"] = publishNs / copyNs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(shape.frameBytes));
}

void memcpyOnMainThread(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto shape = kobal::stream::geometry(size, size);
  const auto frameBytes = static_cast<std::size_t>(shape.frameBytes);
  test::TempDir directory;
  WarmMapping mapping(directory.path() + "/frames.bin", static_cast<std::size_t>(shape.fileBytes));
  std::vector<std::uint8_t> source(frameBytes, 0x5A);

  std::uint64_t sequence = 2;
  for (auto _ : state) {
    std::uint8_t* slot =
        mapping.data() +
        kobal::stream::slotOffset(kobal::stream::slotForSequence(sequence), shape.frameBytes);
    const std::int64_t start = nowNs();
    std::memcpy(slot, source.data(), frameBytes);
    benchmark::ClobberMemory();
    state.SetIterationTime(static_cast<double>(nowNs() - start) * 1e-9);
    sequence += 2;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frameBytes));
}

BENCHMARK(publish)
    ->Name("Publish/completionHandler")
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpyOnMainThread)
    ->Name("Publish/memcpyOnMainThread")
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
