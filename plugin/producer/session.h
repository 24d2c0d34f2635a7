// The producer session: loading and unloading by the engine, and the scripts'
// configure, presentation, stop and idle calls. Each takes `lock` itself.
#pragma once

#include <cstdint>

namespace producer {

void pluginLoad(void* registry);
void pluginUnload();
bool configure(const char* directory, void* texture, const char* sessionID, const char* buildID,
               std::int32_t flipY);
void setPresentation(std::uint64_t controlSequence, std::uint64_t presentationGeneration,
                     std::int32_t active);
void stop();
bool isIdle();

}  // namespace producer
