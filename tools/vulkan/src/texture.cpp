/*
 * Makes textures, reads them back and counts the references that keep them alive. Live objects are
 * held in one process-wide set, and the functions that take a native handle look it up there,
 * under the set's mutex, before they dereference it. When the last reference goes, the object
 * leaves the set for its device's retired list, tagged with the frame begun last, and
 * collectRetired() deletes it once the timeline has reached that number. Making and reading go
 * through submitOnce(), so both block until the device has finished.
 */
#include <cstring>
#include <mutex>
#include <set>

#include "barriers.h"
#include "objects.h"
#include "result.h"

namespace vulkan_engine {
namespace detail {
namespace {

// Every live texture of the process, so that a handle from outside is looked up before
// it is used.
struct LiveTextures {
  std::mutex mutex;
  std::set<TextureObject*> textures;  // guarded by mutex
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
LiveTextures& live() {
  static LiveTextures textures;
  return textures;
}

// The caller must hold live().mutex, and go on holding it while it uses the result. The pointer is
// only compared here, so a null or unknown handle gives nullptr without being read.
TextureObject* findLive(void* native) {
  auto* object = static_cast<TextureObject*>(native);
  return live().textures.count(object) != 0 ? object : nullptr;
}

// The layout a texture is in between uses. Each recorded use moves the image out of it and back
// again, so the next one can rely on it.
VkImageLayout restingLayout(const TextureDescriptor& descriptor) {
  return descriptor.sampled ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
}

VkImageUsageFlags usageOf(const TextureDescriptor& descriptor) {
  // Needed by every texture, since newTexture() clears it with a transfer command.
  VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Copying out of the image, as readPixels() does, needs this bit.
  if (!descriptor.withoutTransferSource) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (descriptor.sampled) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  return usage;
}

}  // namespace

bool describeLiveTexture(void* native, KobalVulkanImage* out) {
  std::lock_guard guard(live().mutex);
  const TextureObject* object = findLive(native);
  if (object == nullptr) return false;
  *out = {.image = object->image.get(),
          .format = object->format,
          .type = VK_IMAGE_TYPE_2D,
          .width = object->descriptor.width,
          .height = object->descriptor.height,
          .samples = VK_SAMPLE_COUNT_1_BIT,
          .usage = object->usage,
          .layout = object->layout};
  return true;
}

bool retainLiveTexture(void* native) {
  std::lock_guard guard(live().mutex);
  TextureObject* object = findLive(native);
  // The count cannot be zero here: releaseLiveTexture() drops the last reference and erases the
  // object under the same mutex.
  if (object != nullptr) object->references.fetch_add(1, std::memory_order_relaxed);
  return object != nullptr;
}

void releaseLiveTexture(void* native) {
  TextureObject* last = nullptr;
  {
    std::lock_guard guard(live().mutex);
    TextureObject* object = findLive(native);
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference. An unknown handle is ignored.
    if (object == nullptr || object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
      return;
    }
    live().textures.erase(object);
    last = object;
  }
  DeviceState& device = *last->device;
  {
    std::lock_guard guard(device.retiredMutex);
    // The frame begun last may have recorded this texture and not been submitted yet, so
    // lastSubmitted would be too early a tag. A texture released while frame 7 is being recorded
    // waits for the timeline to reach 7.
    device.retired.emplace_back(device.lastBegun.load(std::memory_order_acquire), last);
  }
  // Called after the block above, because it locks retiredMutex itself. If the frame has already
  // finished, the texture goes at once.
  device.collectRetired();
}

void DeviceState::collectRetired(bool all) noexcept {
  // Stays at this maximum when `all` is set, so that each entry passes the test below.
  std::uint64_t reached = UINT64_MAX;
  // Unread, nothing is known to be finished; the next collection tries again.
  if (!all && vkGetSemaphoreCounterValue(vkDevice(), timeline.get(), &reached) != VK_SUCCESS) {
    return;
  }
  std::vector<TextureObject*> done;
  {
    std::lock_guard guard(retiredMutex);
    std::erase_if(retired, [&](const std::pair<std::uint64_t, TextureObject*>& entry) {
      // With the timeline at 6, an entry tagged 7 stays and one tagged 6 goes.
      if (entry.first > reached) return false;
      done.push_back(entry.second);
      return true;
    });
  }
  // Deleted after the lock is released, so other threads can retire textures while the driver
  // frees these.
  for (TextureObject* object : done) delete object;
}

}  // namespace detail

VkFormat vulkanFormat(std::uint32_t pixelFormat) {
  switch (pixelFormat) {
    case kRGBA8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case kRGBA8Srgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case kBGRA8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case kBGRA8Srgb: return VK_FORMAT_B8G8R8A8_SRGB;
    // Serves as the mark for an unknown format, which newTexture() turns into an Error. The
    // formats above all take 4 bytes a pixel, and readPixels() counts on that.
    default: return VK_FORMAT_UNDEFINED;
  }
}

// Adds a reference of its own for the returned Texture, to be dropped by its destructor. A handle
// that is not live gives an empty Texture.
Texture Texture::retain(void* native) {
  return detail::retainLiveTexture(native) ? Texture(static_cast<detail::TextureObject*>(native))
                                           : Texture();
}

Texture::Texture(Texture&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // Takes over the old object and releases it at the end of this block, when the new one is
    // already in place.
    Texture dropped(std::move(*this));
    object_ = std::exchange(other.object_, nullptr);
  }
  return *this;
}

Texture::~Texture() {
  if (object_ != nullptr) detail::releaseLiveTexture(object_);
}

Texture Texture::share() const { return retain(object_); }

// Needs a Texture that is not empty, unlike image(), which gives a zeroed description for an empty
// one.
TextureDescriptor Texture::descriptor() const { return object_->descriptor; }

KobalVulkanImage Texture::image() const {
  KobalVulkanImage image{};
  detail::describeLiveTexture(object_, &image);
  return image;
}

Texture Device::newTexture(const TextureDescriptor& descriptor) {
  detail::DeviceState& device = *state_;
  const VkDevice vk = device.vkDevice();
  const VkFormat format = vulkanFormat(descriptor.pixelFormat);
  if (format == VK_FORMAT_UNDEFINED) {
    throw Error("vulkan: no such pixel format " + std::to_string(descriptor.pixelFormat),
                VK_ERROR_FORMAT_NOT_SUPPORTED);
  }
  // Owns the object until the end, so a throw at any step before then destroys the image and
  // memory made so far.
  auto object = std::make_unique<detail::TextureObject>();
  object->device = &device;
  object->descriptor = descriptor;
  object->format = format;
  object->usage = detail::usageOf(descriptor);
  object->layout = detail::restingLayout(descriptor);

  const VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                               .imageType = VK_IMAGE_TYPE_2D,
                               .format = format,
                               .extent = {descriptor.width, descriptor.height, 1},
                               .mipLevels = 1,
                               .arrayLayers = 1,
                               .samples = VK_SAMPLE_COUNT_1_BIT,
                               .tiling = VK_IMAGE_TILING_OPTIMAL,
                               .usage = object->usage,
                               .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                               .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
  VkImage image = VK_NULL_HANDLE;
  detail::check(vkCreateImage(vk, &info, nullptr, &image), "create an image");
  object->image = detail::Image(vk, image);
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(vk, image, &requirements);
  // Nothing is required of the memory, so device-local is a preference: any type the image accepts
  // will do.
  const std::optional<std::uint32_t> type = detail::findMemoryType(
      device, requirements.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) throw Error("vulkan: no memory for an image");
  const VkMemoryAllocateInfo allocation{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                        .allocationSize = requirements.size,
                                        .memoryTypeIndex = *type};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  detail::check(vkAllocateMemory(vk, &allocation, nullptr, &memory), "allocate image memory");
  object->memory = detail::Memory(vk, memory);
  detail::check(vkBindImageMemory(vk, image, memory, 0), "bind image memory");

  // Zero when made, as every texture of the engine starts, and in its resting layout.
  detail::submitOnce(device, [&](VkCommandBuffer commandBuffer) {
    // The image is new, so there is nothing to wait for and no content to keep: leaving
    // VK_IMAGE_LAYOUT_UNDEFINED lets the driver discard what was there.
    detail::imageBarrier(commandBuffer, image,
                         {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED},
                         detail::kTransferWrite);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                         &range);
    detail::imageBarrier(commandBuffer, image, detail::kTransferWrite,
                         detail::restingAccess(object->layout));
  });

  std::lock_guard guard(detail::live().mutex);
  // Entered only now, when the image is cleared and in its resting layout, so a lookup cannot find
  // a half-made texture. The insertion comes before release() so that the object is still owned if
  // it throws.
  detail::live().textures.insert(object.get());
  // The reference count starts at 1, and this Texture holds that reference.
  return Texture(object.release());
}

std::vector<std::uint8_t> Device::readPixels(const Texture& texture) {
  detail::DeviceState& device = *state_;
  const KobalVulkanImage image = texture.image();
  // Widened before multiplying: 65536 x 65536 x 4 is 2^34, which 32 bits cannot hold.
  const VkDeviceSize size = VkDeviceSize{image.width} * image.height * 4;
  const detail::HostBuffer buffer =
      detail::makeHostBuffer(device, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  detail::submitOnce(device, [&](VkCommandBuffer commandBuffer) {
    const detail::Access resting = detail::restingAccess(image.layout);
    detail::imageBarrier(commandBuffer, image.image, resting, detail::kTransferRead);
    const VkBufferImageCopy region = detail::wholeImage(image.width, image.height);
    vkCmdCopyImageToBuffer(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           buffer.buffer.get(), 1, &region);
    detail::imageBarrier(commandBuffer, image.image, detail::kTransferRead, resting);
    // Waiting for the fence does not by itself make the copy visible to the CPU; this barrier
    // does, and host-coherent memory then needs no invalidate call.
    const VkBufferMemoryBarrier toHost{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                       .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                       .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                                       .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                       .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                       .buffer = buffer.buffer.get(),
                                       .offset = 0,
                                       .size = VK_WHOLE_SIZE};
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                         0, 0, nullptr, 1, &toHost, 0, nullptr);
  });
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.mapped);
  // The bytes are copied into the vector before `buffer` is destroyed and its memory unmapped.
  return {bytes, bytes + size};
}

}  // namespace vulkan_engine
