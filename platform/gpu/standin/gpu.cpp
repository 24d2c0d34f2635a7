// The GPU over the C object tables that the engine's GPU serves.
#include "platform/gpu.h"

#include "kobal/gpu_abi.h"

namespace platform::gpu {
namespace {

KobalGpuTexture* asTexture(void* handle) { return static_cast<KobalGpuTexture*>(handle); }
KobalGpuBuffer* asBuffer(void* handle) { return static_cast<KobalGpuBuffer*>(handle); }
KobalGpuCommandBuffer* asCommandBuffer(void* handle) {
  return static_cast<KobalGpuCommandBuffer*>(handle);
}
KobalGpuBlitEncoder* asEncoder(void* handle) {
  return static_cast<KobalGpuBlitEncoder*>(handle);
}

// The context is the pointer that addCompletedHandler released. It is only borrowed here, because
// disposeHandler does the deleting.
void runHandler(void* context, KobalGpuCommandBuffer* commandBuffer) {
  try {
    static_cast<CompletionHandler*>(context)->completed(CommandBuffer(commandBuffer));
  } catch (...) {
    // Nothing may unwind into the GPU's thread.
  }
}

// The counterpart of the release() in addCompletedHandler: it deletes the handler through the same
// CompletionHandler type that was turned into void* there.
void disposeHandler(void* context) {
  try {
    delete static_cast<CompletionHandler*>(context);
  } catch (...) {
  }
}

}  // namespace

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  // Without this test a self-move would empty the object: its handle would go to the local, be
  // released with it, and null would be stored back.
  if (this != &other) {
    // The old handle moves into a local that releases it at the end of the block, after the new
    // handle is in place.
    Buffer dropped(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Buffer::~Buffer() {
  // An empty or moved-from Buffer holds null and has nothing to release. The other methods do not
  // test for this, so they need a Buffer with a handle.
  if (handle_ != nullptr) asBuffer(handle_)->isa->release(asBuffer(handle_));
}

void* Buffer::contents() const { return asBuffer(handle_)->isa->contents(asBuffer(handle_)); }

// Takes a reference of its own on a handle the caller keeps, balanced by the release in the
// destructor. A null handle gives an empty Texture, on which describe() and newSharedBuffer() must
// not be called.
Texture Texture::retain(void* nativeHandle) {
  Texture texture;
  if (nativeHandle != nullptr) {
    asTexture(nativeHandle)->isa->retain(asTexture(nativeHandle));
    texture.handle_ = nativeHandle;
  }
  return texture;
}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    Texture dropped(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Texture::~Texture() {
  if (handle_ != nullptr) asTexture(handle_)->isa->release(asTexture(handle_));
}

TextureDescription Texture::describe() const {
  KobalGpuTexture* t = asTexture(handle_);
  return TextureDescription{t->isa->textureType(t), t->isa->sampleCount(t),
                            t->isa->width(t), t->isa->height(t), t->isa->pixelFormat(t)};
}

// The new buffer is wrapped without a retain, so the reference that newBuffer hands over is the
// one that ~Buffer releases. A texture that reports no device gives an empty Buffer.
Buffer Texture::newSharedBuffer(std::uint64_t length) const {
  KobalGpuTexture* t = asTexture(handle_);
  KobalGpuDevice* device = t->isa->device(t);
  if (device == nullptr) return Buffer();
  return Buffer(device->isa->newBuffer(device, length, 0));
}

// Only records the copy, from handles that must all be non-null. The caller has to call
// endEncoding() once its copies are recorded.
void BlitEncoder::copyTextureToBuffer(const Texture& source, std::uint32_t width,
                                      std::uint32_t height, const Buffer& destination,
                                      std::uint64_t bytesPerRow,
                                      std::uint64_t bytesPerImage) {
  KobalGpuBlitEncoder* e = asEncoder(handle_);
  e->isa->copyFromTexture(e, asTexture(source.native()), 0, 0, 0, 0, 0, width, height, 1,
                          asBuffer(destination.native()), 0, bytesPerRow, bytesPerImage);
}

void BlitEncoder::endEncoding() { asEncoder(handle_)->isa->endEncoding(asEncoder(handle_)); }

BlitEncoder CommandBuffer::blitEncoder() {
  KobalGpuCommandBuffer* c = asCommandBuffer(handle_);
  return BlitEncoder(c->isa->blitCommandEncoder(c));
}

// Passes two callbacks with one context: runHandler uses the handler and disposeHandler deletes
// it. The unique_ptr has to let go first, or the handler would be deleted twice.
void CommandBuffer::addCompletedHandler(std::unique_ptr<CompletionHandler> handler) {
  KobalGpuCommandBuffer* c = asCommandBuffer(handle_);
  // From here on the GPU owns the handler and disposes of it exactly once.
  c->isa->addCompletedHandler(c, runHandler, handler.release(), disposeHandler);
}

std::uint32_t CommandBuffer::status() const {
  KobalGpuCommandBuffer* c = asCommandBuffer(handle_);
  return c->isa->status(c);
}

const char* CommandBuffer::errorDomain() const {
  KobalGpuCommandBuffer* c = asCommandBuffer(handle_);
  return c->isa->errorDomain(c);
}

std::int64_t CommandBuffer::errorCode() const {
  KobalGpuCommandBuffer* c = asCommandBuffer(handle_);
  return c->isa->errorCode(c);
}

}  // namespace platform::gpu
