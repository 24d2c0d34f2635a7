// Vulkan results as text, and the check that turns a failed call into an Error.
#pragma once

#include <string>

#include <vulkan/vulkan.h>

namespace vulkan_engine::detail {

std::string resultName(VkResult result);
// Throws Error("vulkan: <what>: <result>") unless `result` is VK_SUCCESS.
void check(VkResult result, const char* what);

}  // namespace vulkan_engine::detail
