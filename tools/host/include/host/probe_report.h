// The isolation probe's report (schema "norvi.brisane.avatar-isolation-probe.v1"),
// which the renderer writes from inside its sandbox when the host asks for the probe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct ProbeReport {
  std::int32_t pid = 0;
  bool allowedRead = false;
  bool deniedRead = false;
  std::int32_t deniedErrno = 0;
  bool networkDenied = false;
  std::int32_t networkErrno = 0;
  bool cacheMetadataAllowed = false;
  bool foreignCacheWriteDenied = false;

  // Every outcome the isolation needs.
  bool holds() const noexcept {
    return allowedRead && deniedRead && networkDenied && cacheMetadataAllowed &&
           foreignCacheWriteDenied;
  }
};

// Absent unless `text` is a probe report with every member of its type.
std::optional<ProbeReport> parseProbeReport(std::string_view text);

}  // namespace host
