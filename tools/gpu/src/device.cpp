/*
 * Joins the shared state to its two threads and makes objects on it. Both threads hold the state
 * through their own shared pointer; one mutex guards the queues and the fault settings, and one
 * condition variable wakes the threads as well as drain and waitUntilCompleted.
 */
#include "gpu_standin/device.h"

#include "objects.h"

namespace gpu_standin {
namespace detail {
namespace {

KobalGpuBuffer* deviceNewBuffer(KobalGpuDevice* device, std::uint64_t length,
                                std::uint64_t options) {
  // Called through a C table, so an exception must not leave it; the caller sees null instead.
  try {
    return makeBuffer(*static_cast<DeviceState*>(device), length, options);
  } catch (...) {
    return nullptr;
  }
}

constexpr KobalGpuDeviceClass kDeviceClass = {deviceNewBuffer};

}  // namespace

DeviceState::DeviceState() : KobalGpuDevice{&kDeviceClass} {}

}  // namespace detail

Device::Device()
    : state_(std::make_shared<detail::DeviceState>()),
      gpuThread_(detail::runGpuThread, state_),
      completionThread_(detail::runCompletionThread, state_) {}

Device::~Device() {
  {
    std::lock_guard guard(state_->mutex);
    // Set under the same lock as the loop below, so the GPU thread cannot add to `held`
    // afterwards.
    state_->stopping = true;
    for (detail::CommandBufferObject* commandBuffer : state_->held) detail::finish(*commandBuffer);
    state_->held.clear();
    // finish notifies only if something was held; idle threads need this call to notice
    // `stopping`.
    state_->changed.notify_all();
  }
  gpuThread_.join();
  completionThread_.join();
}

KobalGpuDevice* Device::native() const { return state_.get(); }

Texture Device::newTexture(const TextureDescriptor& descriptor) {
  return Texture(Reference<KobalGpuTexture>::adopt(detail::makeTexture(*state_, descriptor)));
}

Buffer Device::newBuffer(std::uint64_t length, std::uint64_t options) {
  return Buffer::adopt(detail::makeBuffer(*state_, length, options));
}

CommandBuffer Device::newCommandBuffer() {
  return CommandBuffer(Reference<KobalGpuCommandBuffer>::adopt(detail::makeCommandBuffer(*state_)));
}

void Device::drain() {
  std::unique_lock lock(state_->mutex);
  // Not for use in a completion handler, which would wait for its own return.
  state_->changed.wait(lock, [this] { return state_->idle(); });
}

void Device::refuseBuffersAfter(std::size_t count) {
  std::lock_guard guard(state_->mutex);
  state_->buffersLeft = count;
}

void Device::acceptBuffers() {
  std::lock_guard guard(state_->mutex);
  state_->buffersLeft.reset();
}

void Device::refuseBlitEncoders(bool refuse) {
  std::lock_guard guard(state_->mutex);
  state_->refuseBlitEncoders = refuse;
}

}  // namespace gpu_standin
