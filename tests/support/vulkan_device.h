// Tests that play an engine on Vulkan: the engine's device with the Khronos
// validation layer on, every warning and error of the layer kept, and a test that
// fails on any of them. Without a Vulkan device (or without the layer) the test is
// an environment skip.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vulkan_engine/device.h"

namespace test {

class ValidatedVulkan {
 public:
  ValidatedVulkan();  // throws vulkan_engine::Error when no device can be made
  ValidatedVulkan(const ValidatedVulkan&) = delete;
  ValidatedVulkan& operator=(const ValidatedVulkan&) = delete;

  vulkan_engine::Device& device() { return *device_; }
  // Destroys the device; its end is validated too (anything left on it).
  void endDevice() { device_.reset(); }
  // Every message of the layer so far, "error: ..." or "warning: ...".
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;  // guarded by mutex_
  std::unique_ptr<vulkan_engine::Device> device_;
};

// A fixture whose device lives for the test; TearDown destroys it and fails the test
// on any message of the validation layer. Objects made on the device must be gone
// by then: keep them in the test's body.
class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  vulkan_engine::Device& device() { return vulkan_->device(); }

 private:
  std::unique_ptr<ValidatedVulkan> vulkan_;
};

}  // namespace test
