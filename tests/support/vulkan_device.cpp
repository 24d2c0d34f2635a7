/*
 * Gathers validation messages through a callback into messages_ and reports each as a test failure
 * at the end. TearDown destroys the device before it reads the list, so messages from the
 * destruction count too.
 */
#include "support/vulkan_device.h"

#include "support/environment_skip.h"

namespace test {

ValidatedVulkan::ValidatedVulkan() {
  vulkan_engine::DeviceOptions options;
  options.validation = true;
  options.onValidationMessage = [this](const vulkan_engine::ValidationMessage& message) {
    std::lock_guard guard(mutex_);
    messages_.push_back((message.error ? "error: " : "warning: ") + std::string(message.text));
  };
  device_ = std::make_unique<vulkan_engine::Device>(options);
}

std::vector<std::string> ValidatedVulkan::messages() const {
  std::lock_guard guard(mutex_);
  return messages_;
}

void VulkanTest::SetUp() {
  try {
    vulkan_ = std::make_unique<ValidatedVulkan>();
  } catch (const vulkan_engine::Error& error) {
    KOBAL_ENVIRONMENT_SKIP("no Vulkan device with validation: " << error.what());
  }
}

void VulkanTest::TearDown() {
  // vulkan_ is null when SetUp made no device; gtest still runs TearDown after a skip.
  if (!vulkan_) return;
  vulkan_->endDevice();
  for (const std::string& message : vulkan_->messages()) ADD_FAILURE() << "validation: " << message;
}

}  // namespace test
