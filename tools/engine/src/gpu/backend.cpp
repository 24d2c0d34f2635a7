#include "engine/gpu/backend.h"

#include <string>

#include "engine/log_file.h"
#include "gpu/standin_backend.h"
#include "gpu/vulkan_backend.h"

namespace engine {
namespace {

vulkan_engine::DeviceOptions deviceOptions(const Options& options) {
  vulkan_engine::DeviceOptions device;
  device.validation = options.vulkanValidation;
  device.onValidationMessage = [](const vulkan_engine::ValidationMessage& message) {
    logLine(std::string("vulkan validation ") + (message.error ? "error: " : "warning: ") +
            std::string(message.text));
  };
  return device;
}

}  // namespace

std::unique_ptr<GpuBackend> makeGpuBackend(const Options& options) {
  if (options.gpu == GpuChoice::standin) {
    logLine("gpu: the stand-in tables, as --gpu standin asks");
    return std::make_unique<StandinBackend>(options);
  }
  try {
    auto vulkan = std::make_unique<VulkanBackend>(options, deviceOptions(options));
    logLine("gpu: " + vulkan->description());
    return vulkan;
  } catch (const vulkan_engine::Error& error) {
    // Only an explicit --gpu vulkan makes the failure final, so a caller has to expect a null
    // result in that case.
    if (options.gpu == GpuChoice::vulkan) {
      logLine(std::string("gpu: no Vulkan device can be made, which --gpu vulkan needs: ") +
              error.what());
      return nullptr;
    }
    logLine(std::string("gpu: the stand-in tables, since no Vulkan device can be made: ") +
            error.what());
  }
  return std::make_unique<StandinBackend>(options);
}

}  // namespace engine
