// What stream-reader prints after following a stream: plain text or one JSON object.
#pragma once

#include <optional>
#include <string>

#include "receiver/follow.h"
#include "receiver/status.h"
#include "receiver/stream.h"

namespace receiver::cli {

struct Report {
  const Stream& stream;
  const FollowResult& result;
  const std::optional<Status>& status;
  const std::optional<std::string>& pngPath;  // the PNG written, if any
};

std::string textReport(const Report& report);
std::string jsonReport(const Report& report);

}  // namespace receiver::cli
