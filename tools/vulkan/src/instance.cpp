/*
 * Creates and destroys the Vulkan instance, with the Khronos validation layer when the options or
 * the environment ask for it. The layer is looked for before the instance is made, so that its
 * absence gives an error naming it. With validation on, a debug messenger passes warnings and
 * errors through reportMessage() to the callback kept in the Instance. That callback's address is
 * handed to Vulkan, so the Instance must stay where it was built until its destructor has
 * finished.
 */
#include <fnmatch.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver_allocations.h"
#include "objects.h"
#include "result.h"

namespace vulkan_engine {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Whether one element of a `separator`-separated list in variable `name` matches the
// layer: exactly, or as a glob when `globs`.
bool listNamesLayer(const char* name, char separator, bool globs) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t end = rest.find(separator);
    // With no separator left, `end` is npos and substr takes the whole rest. For
    // "VK_LAYER_a:VK_LAYER_KHRONOS_validation" the first pass finds `end` = 10, fails to match and
    // drops 11 characters, so the second pass sees the layer's name alone. The copy is needed
    // because fnmatch wants a terminated string.
    const std::string element(rest.substr(0, end));
    if (globs ? fnmatch(element.c_str(), kValidationLayer, 0) == 0 : element == kValidationLayer) {
      return true;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool layerInstalled() {
  std::uint32_t count = 0;
  detail::check(vkEnumerateInstanceLayerProperties(&count, nullptr), "enumerate layers");
  std::vector<VkLayerProperties> layers(count);
  // Should the list grow between the two calls, this one returns VK_INCOMPLETE, which check()
  // treats as a failure. Should it shrink, the spare entries stay zeroed and their empty names
  // match nothing.
  detail::check(vkEnumerateInstanceLayerProperties(&count, layers.data()), "enumerate layers");
  for (const VkLayerProperties& layer : layers) {
    if (std::strcmp(layer.layerName, kValidationLayer) == 0) return true;
  }
  return false;
}

VKAPI_ATTR VkBool32 VKAPI_CALL reportMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data,
                                             void* user) {
  // `user` is the address of Instance::onMessage_, set as pUserData. The function in it may be
  // empty, in which case messages are dropped.
  const auto& onMessage = *static_cast<std::function<void(const ValidationMessage&)>*>(user);
  if (onMessage && data != nullptr && data->pMessage != nullptr) {
    onMessage({.error = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0,
               .text = data->pMessage});
  }
  return VK_FALSE;  // the call that caused it goes on, as without the layer
}

}  // namespace

// The two variables differ in form: the first holds exact names split by colons, the second globs
// split by commas, so "*validation" counts only in the second.
bool validationRequestedByEnvironment() {
  return listNamesLayer("VK_INSTANCE_LAYERS", ':', false) ||
         listNamesLayer("VK_LOADER_LAYERS_ENABLE", ',', true);
}

namespace detail {

Instance::Instance(const DeviceOptions& options, std::uint32_t apiVersion)
    : onMessage_(options.onValidationMessage) {
  const bool validation = options.validation || validationRequestedByEnvironment();
  if (validation && !layerInstalled()) {
    throw Error(
        std::string("vulkan: the validation layer ") + kValidationLayer + " is not installed",
        VK_ERROR_LAYER_NOT_PRESENT);
  }
  const VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                      .pApplicationName = "UnityPlayer",
                                      .pEngineName = "UnityPlayer",
                                      .apiVersion = apiVersion};
  // The same messenger also sees the instance's own making and end.
  const VkDebugUtilsMessengerCreateInfoEXT messengerInfo{
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
      .pfnUserCallback = reportMessage,
      .pUserData = &onMessage_};
  // Both arrays are passed even without validation; the counts of 0 then keep them from being
  // read.
  const char* layers[] = {kValidationLayer};
  const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
  const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                  .pNext = validation ? &messengerInfo : nullptr,
                                  .pApplicationInfo = &application,
                                  .enabledLayerCount = validation ? 1u : 0u,
                                  .ppEnabledLayerNames = layers,
                                  .enabledExtensionCount = validation ? 1u : 0u,
                                  .ppEnabledExtensionNames = extensions};
  VkResult created;
  {
    // Lives for the driver's call alone: it is gone before check() can throw.
    [[maybe_unused]] const DriverAllocations driverInitialisation;
    created = vkCreateInstance(&info, nullptr, &instance_);
  }
  check(created, "create instance");
  if (!validation) return;
  // An extension's function has to be fetched from the instance. A null answer is turned into a
  // result code, so that it shares the failure path below.
  auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
  const VkResult made = create != nullptr ? create(instance_, &messengerInfo, nullptr, &messenger_)
                                          : VK_ERROR_EXTENSION_NOT_PRESENT;
  if (made != VK_SUCCESS) {
    // The destructor does not run for an object whose constructor throws, so the instance is
    // destroyed here before check() throws.
    vkDestroyInstance(instance_, nullptr);
    check(made, "create the validation messenger");
  }
}

Instance::~Instance() {
  // The messenger belongs to the instance and has to go first. It is null when validation was off.
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    destroy(instance_, messenger_, nullptr);
  }
  vkDestroyInstance(instance_, nullptr);
}

}  // namespace detail
}  // namespace vulkan_engine
