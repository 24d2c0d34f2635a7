// The device's two threads. The GPU thread runs committed command buffers one at a
// time, in commit order; the completion thread then runs their handlers, so that no
// handler ever runs on the committing thread or inside addCompletedHandler.
#include "gpu_standin/command_buffer.h"
#include "objects.h"

namespace gpu_standin::detail {
namespace {

constexpr std::int64_t kDrawFailed = 2;

}  // namespace

void enqueue(CommandBufferObject& commandBuffer) {
  DeviceState& device = *commandBuffer.device;
  commandBuffer.status.store(KOBAL_GPU_STATUS_COMMITTED, std::memory_order_release);
  // A device that is shutting down runs nothing more.
  if (device.stopping) return;
  retainObject(&commandBuffer);  // the queue's reference, dropped after its handlers
  device.toExecute.push_back(&commandBuffer);
  device.changed.notify_all();
}

void finish(CommandBufferObject& commandBuffer) {
  if (commandBuffer.failureDomain) {
    commandBuffer.errorDomain = *commandBuffer.failureDomain;
    commandBuffer.errorCode = commandBuffer.failureCode;
    commandBuffer.status.store(KOBAL_GPU_STATUS_ERROR, std::memory_order_release);
  } else {
    commandBuffer.status.store(KOBAL_GPU_STATUS_COMPLETED, std::memory_order_release);
  }
  commandBuffer.device->toComplete.push_back(&commandBuffer);
  commandBuffer.device->changed.notify_all();
}

void enqueueLateHandlers(CommandBufferObject& commandBuffer) {
  commandBuffer.completed = false;
  retainObject(&commandBuffer);
  commandBuffer.device->toComplete.push_back(&commandBuffer);
  commandBuffer.device->changed.notify_all();
}

void runGpuThread(std::shared_ptr<DeviceState> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return !state->toExecute.empty() || state->stopping; });
    if (state->toExecute.empty()) return;
    CommandBufferObject* commandBuffer = state->toExecute.front();
    state->toExecute.pop_front();
    ++state->executing;
    commandBuffer->status.store(KOBAL_GPU_STATUS_SCHEDULED, std::memory_order_release);
    std::vector<Work> work = std::move(commandBuffer->work);
    commandBuffer->work.clear();
    lock.unlock();

    bool ran = true;
    for (Work& step : work) {
      if (!step.run()) {
        ran = false;
        break;
      }
    }
    work.clear();  // the resources are released here, on the GPU thread

    lock.lock();
    if (!ran) commandBuffer->failOnce(kStandInErrorDomain, kDrawFailed);
    --state->executing;
    if (commandBuffer->completionHeld && !state->stopping) {
      state->held.push_back(commandBuffer);
    } else {
      finish(*commandBuffer);
    }
    state->changed.notify_all();
  }
}

void runCompletionThread(std::shared_ptr<DeviceState> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] {
      return !state->toComplete.empty() ||
             (state->stopping && state->toExecute.empty() && state->executing == 0);
    });
    if (state->toComplete.empty()) return;
    CommandBufferObject* commandBuffer = state->toComplete.front();
    state->toComplete.pop_front();
    ++state->completing;
    // A handler may add another one; it runs in this same round.
    while (!commandBuffer->handlers.empty()) {
      std::vector<Handler> handlers = std::move(commandBuffer->handlers);
      commandBuffer->handlers.clear();
      lock.unlock();
      for (const Handler& handler : handlers) {
        if (handler.run != nullptr) handler.run(handler.context, commandBuffer);
        if (handler.dispose != nullptr) handler.dispose(handler.context);
      }
      lock.lock();
    }
    commandBuffer->completed = true;
    state->changed.notify_all();
    // The queue's reference goes before the device counts as drained.
    lock.unlock();
    releaseObject(commandBuffer);
    lock.lock();
    --state->completing;
    state->changed.notify_all();
  }
}

}  // namespace gpu_standin::detail
