/*
 * Records work on a command buffer and carries it out in CPU memory. Draws and blit copies go into
 * one list, each item holding references to what it uses; commit passes the command buffer to the
 * device's queue, whose GPU thread calls Work::run on the items in order. An error while recording
 * is noted with failOnce and becomes the error status only when the command buffer finishes. The
 * recording state, the handlers and the failure fields change under the device's mutex, while
 * status is atomic and can be read without it.
 */
#include <cstring>
#include <utility>

#include "gpu_standin/command_buffer.h"
#include "objects.h"

namespace gpu_standin {
namespace detail {
namespace {

// Error codes of the stand-in's own failures, in kStandInErrorDomain.
constexpr std::int64_t kInvalidCopy = 1;
constexpr std::int64_t kEncoderOpenAtCommit = 3;

bool addOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  // The builtin returns true when the exact sum does not fit in 64 bits.
  return __builtin_add_overflow(a, b, &sum);
}

bool mulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return __builtin_mul_overflow(a, b, &product);
}

// Whether the copy stays inside the texture and writes inside the buffer.
bool copyFits(const TextureObject& source, const BufferObject& destination, std::uint32_t slice,
              std::uint32_t level, std::uint32_t originZ, std::uint32_t depth,
              const Work::Copy& c) {
  if (slice != 0 || level != 0 || originZ != 0 || depth != 1) return false;
  // A height of 0 has to stop here, because height - 1 below would wrap around.
  if (c.width == 0 || c.height == 0) return false;
  const TextureDescriptor& t = source.descriptor;
  // Widened to 64 bits before adding: in 32 bits, originX 4294967295 plus width 2 would wrap to 1
  // and pass.
  if (std::uint64_t{c.originX} + c.width > t.width) return false;
  if (std::uint64_t{c.originY} + c.height > t.height) return false;
  const std::uint64_t rowBytes = std::uint64_t{c.width} * 4;
  if (c.bytesPerRow < rowBytes) return false;
  std::uint64_t lastRow = 0;
  std::uint64_t end = 0;
  if (mulOverflows(c.height - 1, c.bytesPerRow, lastRow)) return false;
  // The last row counts only its pixels, not its padding. Width 10, height 3, bytesPerRow 64 and
  // offset 16 end at 16 + 2 * 64 + 40 = 184, so a buffer of 184 bytes is large enough.
  if (addOverflows(c.offset, lastRow, end) || addOverflows(end, rowBytes, end)) return false;
  return end <= destination.length;
}

KobalGpuBlitEncoder* blitCommandEncoder(KobalGpuCommandBuffer* c) {
  CommandBufferObject* cb = asObject(c);
  std::lock_guard guard(cb->device->mutex);
  // Relaxed is enough here: enqueue, the GPU thread and finish store the status with this mutex
  // held.
  if (cb->status.load(std::memory_order_relaxed) != KOBAL_GPU_STATUS_NOT_ENQUEUED ||
      cb->open != OpenEncoder::none || cb->refuseBlit || cb->device->refuseBlitEncoders) {
    return nullptr;
  }
  cb->open = OpenEncoder::blit;
  // The encoder is part of the command buffer and its table has no retain or release, so the
  // pointer is good only while the command buffer lives.
  return &cb->blit;
}

void addCompletedHandler(KobalGpuCommandBuffer* c, KobalGpuCompletedHandler handler, void* context,
                         KobalGpuDisposeHandler dispose) {
  CommandBufferObject* cb = asObject(c);
  try {
    std::lock_guard guard(cb->device->mutex);
    cb->handlers.push_back(Handler{handler, context, dispose});
    // The completion thread has already emptied the list, so the command buffer is queued for
    // another round. That clears `completed`, and a further handler added before the round ends is
    // simply picked up by it.
    if (cb->completed) enqueueLateHandlers(*cb);
  } catch (...) {
    // Out of memory: the handler can never run, so it is released at once.
    if (dispose != nullptr) dispose(context);
  }
}

void commandBufferRetain(KobalGpuCommandBuffer* c) { retainObject(asObject(c)); }
void commandBufferRelease(KobalGpuCommandBuffer* c) { releaseObject(asObject(c)); }

std::uint32_t commandBufferStatus(KobalGpuCommandBuffer* c) {
  return asObject(c)->status.load(std::memory_order_acquire);
}

// errorDomain and errorCode are written before the release store of status 5 and
// never again.
const char* commandBufferErrorDomain(KobalGpuCommandBuffer* c) {
  CommandBufferObject* cb = asObject(c);
  if (cb->status.load(std::memory_order_acquire) != KOBAL_GPU_STATUS_ERROR) return nullptr;
  // Points into the object, so the caller must keep its reference while using the string.
  return cb->errorDomain.c_str();
}

std::int64_t commandBufferErrorCode(KobalGpuCommandBuffer* c) {
  CommandBufferObject* cb = asObject(c);
  if (cb->status.load(std::memory_order_acquire) != KOBAL_GPU_STATUS_ERROR) return 0;
  return cb->errorCode;
}

constexpr KobalGpuCommandBufferClass kCommandBufferClass = {
    commandBufferRetain, commandBufferRelease,     blitCommandEncoder,    addCompletedHandler,
    commandBufferStatus, commandBufferErrorDomain, commandBufferErrorCode};

void copyFromTexture(KobalGpuBlitEncoder* e, KobalGpuTexture* source, std::uint32_t slice,
                     std::uint32_t level, std::uint32_t originX, std::uint32_t originY,
                     std::uint32_t originZ, std::uint32_t width, std::uint32_t height,
                     std::uint32_t depth, KobalGpuBuffer* destination,
                     std::uint64_t destinationOffset, std::uint64_t bytesPerRow,
                     std::uint64_t /*bytesPerImage: one image only*/) {
  CommandBufferObject* cb = static_cast<BlitEncoderObject*>(e)->commandBuffer;
  const Work::Copy region{originX, originY, width, height, destinationOffset, bytesPerRow};
  std::lock_guard guard(cb->device->mutex);
  try {
    // Checked while recording, because Work::run copies without looking at bounds. A refused copy
    // is not recorded, and the caller learns of it only from the final status.
    if (cb->open != OpenEncoder::blit || source == nullptr || destination == nullptr ||
        !copyFits(*asObject(source), *asObject(destination), slice, level, originZ, depth,
                  region)) {
      cb->failOnce(kStandInErrorDomain, kInvalidCopy);
      return;
    }
    // Work takes its own references, so the caller may release the texture and the buffer once
    // this returns.
    cb->work.emplace_back(asObject(source), asObject(destination), region);
  } catch (...) {
    cb->failOnce(kStandInErrorDomain, kInvalidCopy);
  }
}

void endEncoding(KobalGpuBlitEncoder* e) {
  CommandBufferObject* cb = static_cast<BlitEncoderObject*>(e)->commandBuffer;
  std::lock_guard guard(cb->device->mutex);
  // Closes only a blit encoder, so a repeated call cannot end an engine encoder opened since.
  if (cb->open == OpenEncoder::blit) cb->open = OpenEncoder::none;
}

constexpr KobalGpuBlitEncoderClass kBlitEncoderClass = {copyFromTexture, endEncoding};

}  // namespace

Work::Work(TextureObject* target, DrawWork work)
    : texture(target), buffer(nullptr), draw(std::move(work)) {
  retainObject(texture);
}

Work::Work(TextureObject* source, BufferObject* destination, const Copy& region)
    : texture(source), buffer(destination), copy(region) {
  retainObject(texture);
  retainObject(buffer);
}

// The other item's pointers become null so that its destructor releases nothing. Otherwise each
// reference would be dropped twice whenever the work list grows and moves its items.
Work::Work(Work&& other) noexcept
    : texture(std::exchange(other.texture, nullptr)),
      buffer(std::exchange(other.buffer, nullptr)),
      draw(std::move(other.draw)),
      copy(other.copy) {}

Work::~Work() {
  if (buffer != nullptr) releaseObject(buffer);
  if (texture != nullptr) releaseObject(texture);
}

bool Work::run() {
  // A null buffer marks a draw, since copies are recorded only with a destination.
  if (buffer == nullptr) {
    try {
      draw(texture->view());
      return true;
    } catch (...) {
      // The exception must stop here, as one that left the thread's function would end the
      // process. On false, the GPU thread skips the remaining items and fails the command buffer.
      return false;
    }
  }
  // Only the width * 4 bytes of each row; the padding up to bytesPerRow is not ours.
  const std::size_t rowBytes = std::size_t{copy.width} * 4;
  const std::size_t textureRow = std::size_t{texture->descriptor.width} * 4;
  // In a texture 100 pixels wide a row is 400 bytes, so origin (3, 2) starts at byte 2 * 400 + 3 *
  // 4 = 812.
  const std::uint8_t* from =
      texture->pixels.data() + copy.originY * textureRow + std::size_t{copy.originX} * 4;
  std::uint8_t* to = buffer->contents.get() + copy.offset;
  for (std::uint32_t y = 0; y < copy.height; ++y) {
    std::memcpy(to + y * copy.bytesPerRow, from + y * textureRow, rowBytes);
  }
  return true;
}

// The owner is a plain pointer: a counted reference from a part of the command buffer to the whole
// would keep it from ever being deleted.
BlitEncoderObject::BlitEncoderObject(CommandBufferObject* owner)
    : KobalGpuBlitEncoder{&kBlitEncoderClass}, commandBuffer(owner) {}

CommandBufferObject::CommandBufferObject(std::shared_ptr<DeviceState> owner)
    : KobalGpuCommandBuffer{&kCommandBufferClass}, device(std::move(owner)) {}

// The last reference is gone, so nothing else can reach it: no lock is needed.
// Handlers still here never ran; they are only released.
CommandBufferObject::~CommandBufferObject() {
  for (const Handler& handler : handlers) {
    if (handler.dispose != nullptr) handler.dispose(handler.context);
  }
}

CommandBufferObject* asObject(KobalGpuCommandBuffer* commandBuffer) {
  return static_cast<CommandBufferObject*>(commandBuffer);
}

void retainObject(CommandBufferObject* commandBuffer) {
  commandBuffer->references.fetch_add(1, std::memory_order_relaxed);
}

// Call without the device's mutex held: deleting can run dispose functions, which may call back in
// and lock it, and can drop the last hold on the state that owns the mutex.
void releaseObject(CommandBufferObject* commandBuffer) {
  if (commandBuffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete commandBuffer;
  }
}

CommandBufferObject* makeCommandBuffer(DeviceState& device) {
  return new CommandBufferObject(device.shared_from_this());
}

}  // namespace detail

CommandBuffer CommandBuffer::retain(KobalGpuCommandBuffer* commandBuffer) {
  return CommandBuffer(Reference<KobalGpuCommandBuffer>::retain(commandBuffer));
}

CommandBuffer CommandBuffer::share() const { return CommandBuffer(ref_.share()); }

bool CommandBuffer::draw(const Texture& target, DrawWork work) {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  if (cb->status.load(std::memory_order_relaxed) != KOBAL_GPU_STATUS_NOT_ENQUEUED ||
      cb->open == detail::OpenEncoder::blit) {
    return false;
  }
  cb->open = detail::OpenEncoder::engine;
  cb->work.emplace_back(detail::asObject(target.native()), std::move(work));
  return true;
}

void CommandBuffer::endEncoder() {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  if (cb->open == detail::OpenEncoder::engine) cb->open = detail::OpenEncoder::none;
}

void CommandBuffer::commit() {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  // A second commit is ignored, or the work would be queued twice.
  if (cb->status.load(std::memory_order_relaxed) != KOBAL_GPU_STATUS_NOT_ENQUEUED) return;
  if (cb->open != detail::OpenEncoder::none) {
    cb->failOnce(kStandInErrorDomain, detail::kEncoderOpenAtCommit);
  }
  // Enqueued even after the failure above, so that the error is reported the usual way, through
  // finish and the handlers. The work recorded so far still runs.
  detail::enqueue(*cb);
}

std::uint32_t CommandBuffer::status() const {
  return detail::asObject(ref_.get())->status.load(std::memory_order_acquire);
}

void CommandBuffer::waitUntilCompleted() const {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::unique_lock lock(cb->device->mutex);
  // Waits for `completed`, not for the status, which finish stores before the handlers run. One of
  // this command buffer's own handlers must not call this, because `completed` is set only after
  // it returns.
  cb->device->changed.wait(lock, [cb] { return cb->completed; });
}

void CommandBuffer::failWith(std::string domain, std::int64_t code) {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  // Replaces a failure noted earlier. finish copies these fields into the reported error, so a
  // call after that no longer changes the outcome.
  cb->failureDomain = std::move(domain);
  cb->failureCode = code;
}

void CommandBuffer::holdCompletion() {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  // Looked at once, after the work has run, so set it before commit to be sure that it is in time.
  cb->completionHeld = true;
}

void CommandBuffer::releaseCompletion() {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  // If the work has not finished yet, clearing the flag is enough and the GPU thread completes the
  // command buffer itself. Otherwise it is in `held`, and finish moves it to the completion queue
  // together with the queue's reference, so no count changes here.
  cb->completionHeld = false;
  auto& held = cb->device->held;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (*it == cb) {
      held.erase(it);
      detail::finish(*cb);
      break;
    }
  }
}

void CommandBuffer::refuseBlitEncoder() {
  detail::CommandBufferObject* cb = detail::asObject(ref_.get());
  std::lock_guard guard(cb->device->mutex);
  cb->refuseBlit = true;
}

std::uint32_t CommandBuffer::referenceCount() const {
  return detail::asObject(ref_.get())->references.load(std::memory_order_acquire);
}

}  // namespace gpu_standin
