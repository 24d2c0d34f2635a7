/*
 * Implements textures as reference-counted objects with their pixels in ordinary memory. The C
 * function table and the Texture wrapper both cast the C pointer back to the same object, and its
 * last release deletes it.
 */
#include <cstddef>

#include "gpu_standin/texture.h"
#include "objects.h"

namespace gpu_standin {
namespace detail {
namespace {

void textureRetain(KobalGpuTexture* texture) { retainObject(asObject(texture)); }
void textureRelease(KobalGpuTexture* texture) { releaseObject(asObject(texture)); }
std::uint32_t textureType(KobalGpuTexture* t) { return asObject(t)->descriptor.textureType; }
std::uint32_t sampleCount(KobalGpuTexture* t) { return asObject(t)->descriptor.sampleCount; }
std::uint32_t width(KobalGpuTexture* t) { return asObject(t)->descriptor.width; }
std::uint32_t height(KobalGpuTexture* t) { return asObject(t)->descriptor.height; }
std::uint32_t pixelFormat(KobalGpuTexture* t) { return asObject(t)->descriptor.pixelFormat; }
KobalGpuDevice* device(KobalGpuTexture* t) { return asObject(t)->device.get(); }

constexpr KobalGpuTextureClass kTextureClass = {
    textureRetain, textureRelease, textureType, sampleCount, width, height, pixelFormat, device};

}  // namespace

// Pixels start zeroed at four bytes each whatever the format, so 512 by 512 takes 1,048,576 bytes.
TextureObject::TextureObject(std::shared_ptr<DeviceState> owner, const TextureDescriptor& desc)
    : KobalGpuTexture{&kTextureClass},
      device(std::move(owner)),
      descriptor(desc),
      pixels(std::size_t{desc.width} * desc.height * 4, 0) {}

// Unchecked downcast: the pointer must come from a TextureObject.
TextureObject* asObject(KobalGpuTexture* texture) { return static_cast<TextureObject*>(texture); }

void retainObject(TextureObject* texture) {
  texture->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseObject(TextureObject* texture) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes other holders' earlier writes visible before the delete.
  if (texture->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete texture;
}

TextureObject* makeTexture(DeviceState& device, const TextureDescriptor& descriptor) {
  // The device must already be owned by a shared_ptr, or shared_from_this throws. The texture then
  // keeps its device alive, and the caller owns the first reference.
  return new TextureObject(device.shared_from_this(), descriptor);
}

}  // namespace detail

Texture Texture::retain(KobalGpuTexture* texture) {
  return Texture(Reference<KobalGpuTexture>::retain(texture));
}

Texture Texture::share() const { return Texture(ref_.share()); }

TextureDescriptor Texture::descriptor() const { return detail::asObject(ref_.get())->descriptor; }

// The view points into the texture's own storage, so it must not outlive the texture.
Pixels Texture::pixels() const { return detail::asObject(ref_.get())->view(); }

std::uint32_t Texture::referenceCount() const {
  return detail::asObject(ref_.get())->references.load(std::memory_order_acquire);
}

}  // namespace gpu_standin
