#include "host/probe_report.h"

#include <optional>

#include "kobal/identifiers.h"
#include "platform/json_reader.h"

namespace host {
namespace {

using platform::json::Value;

bool readBool(const Value& object, const char* key, bool& out) {
  const std::optional<bool> value = object.find(key).asBoolean();
  if (value) out = *value;
  return value.has_value();
}

bool readInt32(const Value& object, const char* key, std::int32_t& out) {
  const std::optional<std::int32_t> value = object.find(key).asInteger<std::int32_t>();
  if (value) out = *value;
  return value.has_value();
}

}  // namespace

std::optional<ProbeReport> parseProbeReport(std::string_view text) {
  const platform::json::Document document(text);
  const Value root = document.root();
  if (!root.find("schema").equals(kobal::kProbeReportSchema)) return std::nullopt;
  ProbeReport r;
  const bool complete =
      readInt32(root, "pid", r.pid) && readBool(root, "allowedRead", r.allowedRead) &&
      readBool(root, "deniedRead", r.deniedRead) && readInt32(root, "deniedErrno", r.deniedErrno) &&
      readBool(root, "networkDenied", r.networkDenied) &&
      readInt32(root, "networkErrno", r.networkErrno) &&
      readBool(root, "cacheMetadataAllowed", r.cacheMetadataAllowed) &&
      readBool(root, "foreignCacheWriteDenied", r.foreignCacheWriteDenied) &&
      root.find("allowedPath").isString() && root.find("deniedPath").isString();
  if (!complete) return std::nullopt;
  return r;
}

}  // namespace host
