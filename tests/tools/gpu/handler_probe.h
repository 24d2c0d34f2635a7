// A completion handler context that records how the GPU called it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kobal/gpu_abi.h"

namespace gpu_standin::test {

// Records the calls a command buffer makes on its completion handler, so that a test can check
// their number, order, threads and reported error. addTo registers the two static callbacks with
// the probe as context; both cast that pointer back and write under the probe's mutex. The command
// buffer gets a bare pointer, so the probe must outlive both calls.
struct HandlerProbe {
  std::atomic<int> runs{0};
  std::atomic<int> disposes{0};
  std::atomic<bool> disposedBeforeRun{false};
  std::mutex mutex;
  std::thread::id runThread;
  std::thread::id disposeThread;
  std::uint32_t statusSeen = 0;
  std::string domainSeen;
  // Starts at -1 so that a code of 0 read by run differs from no run.
  std::int64_t codeSeen = -1;
  // Shared by several probes to record the order in which handlers ran.
  std::vector<int>* order = nullptr;
  int name = 0;

  static void run(void* context, KobalGpuCommandBuffer* commandBuffer) {
    auto* probe = static_cast<HandlerProbe*>(context);
    std::lock_guard guard(probe->mutex);
    probe->runThread = std::this_thread::get_id();
    probe->statusSeen = commandBuffer->isa->status(commandBuffer);
    const char* domain = commandBuffer->isa->errorDomain(commandBuffer);
    probe->domainSeen = domain != nullptr ? domain : "(null)";
    probe->codeSeen = commandBuffer->isa->errorCode(commandBuffer);
    if (probe->order != nullptr) probe->order->push_back(probe->name);
    // Raised last: a thread that reads the new count also sees the fields written above.
    probe->runs.fetch_add(1);
  }

  static void dispose(void* context) {
    auto* probe = static_cast<HandlerProbe*>(context);
    std::lock_guard guard(probe->mutex);
    probe->disposeThread = std::this_thread::get_id();
    if (probe->runs.load() == 0) probe->disposedBeforeRun = true;
    probe->disposes.fetch_add(1);
  }

  void addTo(KobalGpuCommandBuffer* commandBuffer) {
    commandBuffer->isa->addCompletedHandler(commandBuffer, run, this, dispose);
  }
};

}  // namespace gpu_standin::test
