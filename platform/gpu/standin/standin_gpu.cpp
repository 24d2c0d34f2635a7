#include "gpu/standin/standin_gpu.h"

#include "kobal/gpu_abi.h"

namespace platform::gpu::standin {
namespace {

class StandinBuffer final : public Buffer {
 public:
  // Adopts the reference that newBuffer returned, so there is no retain here. The pointer must not
  // be null, since the destructor releases it without a test.
  explicit StandinBuffer(KobalGpuBuffer* adopted) : buffer_(adopted) {}
  // A copy would release the same single reference a second time.
  StandinBuffer(const StandinBuffer&) = delete;
  StandinBuffer& operator=(const StandinBuffer&) = delete;
  ~StandinBuffer() override { buffer_->isa->release(buffer_); }

  void* contents() const override { return buffer_->isa->contents(buffer_); }
  KobalGpuBuffer* native() const { return buffer_; }

 private:
  KobalGpuBuffer* buffer_;
};

class StandinTexture final : public Texture {
 public:
  // Unlike StandinBuffer, this adds a reference, because the native handle still belongs to the
  // caller.
  explicit StandinTexture(KobalGpuTexture* borrowed) : texture_(borrowed) {
    texture_->isa->retain(texture_);
  }
  StandinTexture(const StandinTexture&) = delete;
  StandinTexture& operator=(const StandinTexture&) = delete;
  ~StandinTexture() override { texture_->isa->release(texture_); }

  TextureDescription describe() const override {
    const KobalGpuTextureClass* c = texture_->isa;
    return TextureDescription{c->textureType(texture_), c->sampleCount(texture_),
                              c->width(texture_), c->height(texture_), c->pixelFormat(texture_)};
  }

  // Null when the texture has no device or the device cannot make the buffer, so a StandinBuffer
  // is never built around null.
  std::unique_ptr<Buffer> newSharedBuffer(std::uint64_t length) const override {
    KobalGpuDevice* device = texture_->isa->device(texture_);
    if (device == nullptr) return nullptr;
    KobalGpuBuffer* buffer = device->isa->newBuffer(device, length, 0);
    if (buffer == nullptr) return nullptr;
    return std::make_unique<StandinBuffer>(buffer);
  }

  KobalGpuTexture* native() const { return texture_; }

 private:
  KobalGpuTexture* texture_;
};

// The finished command buffer, borrowed for the handler's run.
class FinishedCommandBuffer final : public CommandBuffer {
 public:
  explicit FinishedCommandBuffer(KobalGpuCommandBuffer* commandBuffer)
      : commandBuffer_(commandBuffer) {}
  std::uint32_t status() const override { return commandBuffer_->isa->status(commandBuffer_); }
  const char* errorDomain() const override {
    return commandBuffer_->isa->errorDomain(commandBuffer_);
  }
  std::int64_t errorCode() const override { return commandBuffer_->isa->errorCode(commandBuffer_); }

 private:
  KobalGpuCommandBuffer* commandBuffer_;
};

void runHandler(void* context, KobalGpuCommandBuffer* commandBuffer) {
  try {
    // The wrapper is a temporary that ends with this call, so a handler must not keep a reference
    // to it.
    static_cast<CompletionHandler*>(context)->completed(FinishedCommandBuffer(commandBuffer));
  } catch (...) {
    // Nothing may unwind into the GPU's thread.
  }
}

void disposeHandler(void* context) {
  try {
    delete static_cast<CompletionHandler*>(context);
  } catch (...) {
  }
}

class StandinDevice final : public Device {
 public:
  explicit StandinDevice(const KobalEngineGraphics* graphics) : graphics_(graphics) {}

  std::unique_ptr<Texture> retainTexture(void* nativeHandle) override {
    if (nativeHandle == nullptr) return nullptr;
    return std::make_unique<StandinTexture>(static_cast<KobalGpuTexture*>(nativeHandle));
  }

  // Takes the handler only on the path that returns true. After each false return the caller still
  // owns it and no copy has been recorded.
  bool encodeCopy(const FrameCopy& copy, std::unique_ptr<CompletionHandler>& handler) override {
    if (graphics_ == nullptr) return false;
    KobalGpuCommandBuffer* commandBuffer = graphics_->currentCommandBuffer();
    if (commandBuffer == nullptr) return false;
    // A blit encoder can only be made once the engine's own encoder is closed.
    graphics_->endCurrentCommandEncoder();
    KobalGpuBlitEncoder* encoder = commandBuffer->isa->blitCommandEncoder(commandBuffer);
    // The engine's own encoder has already been ended at this point, even though the copy is given
    // up.
    if (encoder == nullptr) return false;
    // The casts are unchecked: the source must come from this backend's retainTexture and the
    // destination from newSharedBuffer of such a texture. Objects of another backend would be read
    // as the wrong type.
    encoder->isa->copyFromTexture(encoder, static_cast<const StandinTexture&>(copy.source).native(),
                                  0, 0, 0, 0, 0, copy.width, copy.height, 1,
                                  static_cast<const StandinBuffer&>(copy.destination).native(), 0,
                                  copy.bytesPerRow, copy.bytesPerImage);
    encoder->isa->endEncoding(encoder);
    // From here on the GPU owns the handler and disposes of it exactly once.
    commandBuffer->isa->addCompletedHandler(commandBuffer, runHandler, handler.release(),
                                            disposeHandler);
    return true;
  }

  // The handlers run on the GPU's own threads, which the engine keeps.
  void shutDown() override {}

 private:
  const KobalEngineGraphics* graphics_;
};

}  // namespace

std::unique_ptr<Device> open(void* graphicsInterface) {
  return std::make_unique<StandinDevice>(
      static_cast<const KobalEngineGraphics*>(graphicsInterface));
}

}  // namespace platform::gpu::standin
